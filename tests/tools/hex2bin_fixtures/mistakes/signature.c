// Built for this core (avr6) but carrying the signature of another device (1E 97 03): a
// program meant for that device.
#include <avr/io.h>

__attribute__((used, section(".signature"))) const unsigned char __signature[3] = {0x03, 0x97, 0x1E};

int main(void) {
  DDRB = 0xFF;
  for (;;) PORTB ^= 0xFF;
}
