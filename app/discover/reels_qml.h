#pragma once

// The reels screens' QML types, under "Varnok.Discover".
void registerReelsQml();
