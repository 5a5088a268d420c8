// A bootloader's build, linked at 0x3E000 where the device's bootloader lives: chosen by
// mistake as an application image, it holds nothing for the application area.
#include <avr/io.h>
#include <stdint.h>

int main(void) {
  DDRB = 0xFF;
  for (uint8_t i = 0;; ++i) PORTB = i;
}
