/* Firmware that builds its picture in: logo.h, which the build makes, is
   found on the program's include path. Prints the picture's size and its
   bytes in hex, for the test to hold against the records. */
#include <stdio.h>

#define logo_ATTRIBUTES __attribute__((aligned(4)))
#include "logo.h"

int main(void) {
    size_t i;
    if (sizeof logo != logo_SIZE || (unsigned long)logo_WIDTH * logo_HEIGHT != logo_SIZE) return 1;
    printf("%u %u\n", (unsigned)logo_WIDTH, (unsigned)logo_HEIGHT);
    for (i = 0; i < sizeof logo; ++i) printf("%02x", logo[i]);
    printf("\n");
    return 0;
}
