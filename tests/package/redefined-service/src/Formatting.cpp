// A formatter of the host's own, under the shared services' name.
#include <kvr/SystemServices.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

char* SM_sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = static_cast<char*>(std::malloc(256));
  if (text != nullptr) std::vsnprintf(text, 256, format, args);
  va_end(args);
  return text;
}
