/*
 * Defines the virtual destructor of the secret store interface out of line.
 */
#include "storage/secure_values.h"

SecureValues::~SecureValues() = default;
