// A function placed over 0x3DFF0-0x3E009, across the application checksum at 0x3DFFE and
// into the bootloader's area; the rest of the image is an ordinary application.
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

__attribute__((used)) const uint8_t filler[0x7C00] PROGMEM = {1};
__attribute__((used)) const uint8_t filler2[0x7C00] PROGMEM = {2};
__attribute__((used)) const uint8_t filler3[0x7C00] PROGMEM = {3};
__attribute__((used)) const uint8_t filler4[0x7C00] PROGMEM = {4};

__attribute__((noinline, used, section(".across"))) void across(uint8_t value) {
  PORTA = value;
  PORTB = value + 1;
  PORTC = value + 2;
  PORTD = value + 3;
  PORTE = value + 4;
  PORTF = value + 5;
}

int main(void) {
  for (uint8_t i = 0;; ++i) across(i ^ pgm_read_byte(&filler[i]));
}
