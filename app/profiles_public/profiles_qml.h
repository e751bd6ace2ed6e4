#pragma once

// The public-profile screens' QML types, under "Varnok.Profiles".
void registerProfilesQml();
