/* stb_image for the two picture formats the program reads (JPEG and PNG) and stb_image_write for PNG.
   Pictures come from outside (covers in files and from the web), so every other decoder stays out and
   dimensions are capped before any pixel memory is reserved. */
#include <stdlib.h>
#include <string.h>

/* The caller's buffer for the decoded picture (velmStbDecodeInto): while it is set up on this thread,
   stb's first request for exactly its size (or one byte more: the JPEG decoder keeps a spare byte) is
   served from it, allocated by the caller at that moment. So a large picture is decoded straight into
   its final place instead of being copied there after, and that place exists no earlier than stb's
   own buffer would. Whatever stb does with the block (frees it as a scratch buffer, grows it) leaves
   the caller's buffer to the caller. */
typedef void* (*VelmStbAllocate)(void* context, size_t size);
static _Thread_local VelmStbAllocate t_allocate;
static _Thread_local void* t_context;
static _Thread_local unsigned char* t_target;
static _Thread_local size_t t_targetSize;
static _Thread_local size_t t_targetAllocated;
static _Thread_local int t_targetInUse;

void velmStbDecodeInto(VelmStbAllocate allocate, void* context, size_t size) {
    t_allocate = allocate;
    t_context = context;
    t_target = NULL;
    t_targetSize = size;
    t_targetAllocated = 0;
    t_targetInUse = 0;
}

static void* velmStbMalloc(size_t size) {
    if (t_allocate != NULL && !t_targetInUse && (size == t_targetSize || size == t_targetSize + 1)) {
        if (t_target == NULL) {
            t_target = (unsigned char*)t_allocate(t_context, size);
            t_targetAllocated = t_target != NULL ? size : 0;
        }
        if (t_target != NULL && size <= t_targetAllocated) {
            t_targetInUse = 1;
            return t_target;
        }
    }
    return malloc(size);
}

static void velmStbFree(void* p) {
    if (p != NULL && p == t_target) {
        t_targetInUse = 0;
        return;
    }
    free(p);
}

static void* velmStbRealloc(void* p, size_t size) {
    if (p != NULL && p == t_target) {
        void* moved = malloc(size);
        if (moved == NULL) return NULL;
        memcpy(moved, p, size < t_targetAllocated ? size : t_targetAllocated);
        t_targetInUse = 0;
        return moved;
    }
    return realloc(p, size);
}

#define STBI_MALLOC(size) velmStbMalloc(size)
#define STBI_REALLOC(p, size) velmStbRealloc(p, size)
#define STBI_FREE(p) velmStbFree(p)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
