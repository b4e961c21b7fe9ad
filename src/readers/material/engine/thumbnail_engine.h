/* The material thumbnail maker that the program loads at run time from its
 * own folder (libvd-thumbnails.so), on libvips. Only what a thumbnail needs:
 * a picture in, lossless WebP bytes out.
 *
 *   unsigned char* webp = NULL;
 *   size_t length = 0;
 *   if (thumbnail_engine_from_descriptor(fd, THUMBNAIL_ENGINE_PNG, &webp, &length)) {
 *     // ... the length bytes at webp
 *     thumbnail_engine_free(webp);
 *   }
 *
 * What a thumbnail is and which pictures give none is the contract of
 * make_material_thumbnail (material_thumbnail.hpp); the host chooses the
 * format from the file's extension and opens the file itself. Every failure
 * returns 0 and leaves *webp NULL. libvips is started on the first call.
 * Safe from any thread.
 */
#ifndef VD_THUMBNAIL_ENGINE_H
#define VD_THUMBNAIL_ENGINE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The picture's format: the content is read as this one, never sniffed. */
enum {
  THUMBNAIL_ENGINE_JPEG = 1,
  THUMBNAIL_ENGINE_PNG = 2,
  THUMBNAIL_ENGINE_GIF = 3, /* the first frame */
  THUMBNAIL_ENGINE_TIFF = 4 /* the first page */
};

/* From the file open at `descriptor`, read from its current position. The
 * descriptor stays the caller's: it is neither closed nor kept. Nonzero on
 * success, with *webp to be given to thumbnail_engine_free. */
int thumbnail_engine_from_descriptor(int descriptor, int format, unsigned char** webp, size_t* length);

/* The same from `size` bytes at `bytes`, which need only live for the call. */
int thumbnail_engine_from_memory(const void* bytes, size_t size, int format, unsigned char** webp, size_t* length);

/* Frees what a call above returned; NULL does nothing. */
void thumbnail_engine_free(unsigned char* webp);

#ifdef __cplusplus
}
#endif

#endif
