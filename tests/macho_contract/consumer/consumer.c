/* A program that calls the module, as a game does. */
#include <brenlow.h>

int main(void) {
    if (!Tarvik_Init())
        return 1;
    Tarvik_Shutdown();
    return 0;
}
