#pragma once

// Registers the media screens' types under "Varnok.Media" 1.0 (SecureScreen, and the
// uncreatable ProtectedVideoModel and QualitySheetModel); the app root calls it once.
void registerMediaQml();
