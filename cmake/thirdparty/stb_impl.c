/* stb_image for the two picture formats the program reads (JPEG and PNG) and stb_image_write for PNG.
   Pictures come from outside (covers in files and from the web), so every other decoder stays out and
   dimensions are capped before any pixel memory is reserved. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
