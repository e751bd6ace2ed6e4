#pragma once

// Umbrella of the test kit; each helper has its own header beside this one.
