#pragma once

#include <QString>

// A coin amount as shown: a whole amount without decimals, any other rounded half away from zero
// to one decimal on its shortest decimal form (12.25 gives "12.3", where binary rounding would
// give "12.2"). The point is always ".".
QString coinsText(double amount);
