/*
 * Keeps one set of hooks for the whole process, made on first use.
 */
#include "profile/profile_messaging.h"

ProfileMessaging& ProfileMessaging::current() {
    static ProfileMessaging hooks;
    return hooks;
}
