#pragma once

// The creator screens' QML types, under "Varnok.Creator".
void registerCreatorQml();
