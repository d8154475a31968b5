/* stb_image_write for the PNG files the program writes (screenshots). The program decodes pictures with
   libjpeg-turbo and libpng; stb_image stays here, limited to JPEG and PNG and capped in size, for tests
   that read pictures without the program's own decoder. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
