/* The firmware's entry point: waits for ever. */
void reset(void);

void reset(void) {
    for (;;) {
    }
}
