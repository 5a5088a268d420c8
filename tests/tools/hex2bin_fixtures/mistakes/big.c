// An application that outgrew the application area: the flash tables before the code push
// main and the initialised data past 0x3DFFF, into the bootloader's area. Built with
// -DSERIAL_ONLY it is instead an image of 114 KiB with a serial number's placeholder.
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

#ifdef SERIAL_ONLY
#define TABLES 4
__attribute__((used)) const uint32_t serial_number PROGMEM = 0xFFFFFFFF;
#else
#define TABLES 8
#endif

#define TABLE(n) __attribute__((used)) const uint8_t table##n[0x7C00] PROGMEM = {n + 1};
TABLE(0)
TABLE(1)
TABLE(2)
TABLE(3)
#if TABLES > 4
TABLE(4)
TABLE(5)
TABLE(6)
TABLE(7)
#endif

char message[] = "initialised data, copied from flash at start";

int main(void) {
  DDRB = 0xFF;
  for (uint16_t i = 0;; ++i) {
    PORTB = (uint8_t)(message[i % (sizeof message - 1)] ^ pgm_read_byte(&table0[i % sizeof table0]));
#ifdef SERIAL_ONLY
    PORTC = (uint8_t)pgm_read_dword(&serial_number);
#endif
  }
}
