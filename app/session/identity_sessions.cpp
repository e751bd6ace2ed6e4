/*
 * Defines the interface's virtual destructor out of line.
 */
#include "session/identity_sessions.h"

IdentitySessions::~IdentitySessions() = default;
