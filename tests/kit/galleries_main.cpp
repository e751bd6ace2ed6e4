/*
 * Hands the command line to galleriesMain and returns its code.
 */
#include "kit/first_frame.h"

int main(int argc, char** argv) {
    return kit::galleriesMain(argc, argv);
}
