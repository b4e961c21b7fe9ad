/* The stand-in PDF renderer, on poppler-glib and cairo. See pdf_engine.h.
 *
 * poppler registers GLib types, and so does the reader stream below: the
 * library is linked so that it is never unloaded once loaded. */
#include "pdf_engine.h"

#include <cairo.h>
#include <gio/gio.h>
#include <math.h>
#include <poppler.h>

#define EXPORT __attribute__((visibility("default")))

struct PdfEngineDocument {
  PopplerDocument* document;
};

struct PdfEnginePage {
  PopplerPage* page;
  double width, height; /* points, as shown */
};

struct PdfEngineBitmap {
  cairo_surface_t* surface;
};

static int initialised;
static int last_error;

static void fail(int error) { last_error = error; }

/* ---- the caller's reader as a seekable GLib input stream ---------------- */

typedef struct {
  GInputStream parent;
  PdfEngineReader reader;
  guint64 position;
  gboolean reader_failed;
} VdPdfReaderStream;

typedef struct {
  GInputStreamClass parent_class;
} VdPdfReaderStreamClass;

static void vd_pdf_reader_stream_seekable_init(GSeekableIface* iface);

G_DEFINE_TYPE_WITH_CODE(VdPdfReaderStream, vd_pdf_reader_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_SEEKABLE, vd_pdf_reader_stream_seekable_init))

static gssize reader_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                 GError** error) {
  (void)cancellable;
  VdPdfReaderStream* self = (VdPdfReaderStream*)stream;
  if (self->position >= self->reader.length) return 0;
  guint64 left = self->reader.length - self->position;
  if (count > left) count = (gsize)left;
  if (count > G_MAXSSIZE) count = G_MAXSSIZE;
  if (count > (gsize)(unsigned long)-1) count = (gsize)(unsigned long)-1;
  if (count == 0) return 0;
  if (!self->reader.read_block(self->reader.context, self->position, buffer, (unsigned long)count)) {
    self->reader_failed = TRUE;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the document could not be read");
    return -1;
  }
  self->position += count;
  return (gssize)count;
}

static goffset reader_stream_tell(GSeekable* seekable) { return (goffset)((VdPdfReaderStream*)seekable)->position; }

static gboolean reader_stream_can_seek(GSeekable* seekable) {
  (void)seekable;
  return TRUE;
}

static gboolean reader_stream_seek(GSeekable* seekable, goffset offset, GSeekType type, GCancellable* cancellable,
                                   GError** error) {
  (void)cancellable;
  VdPdfReaderStream* self = (VdPdfReaderStream*)seekable;
  gint64 base = 0;
  switch (type) {
    case G_SEEK_SET:
      base = 0;
      break;
    case G_SEEK_CUR:
      base = (gint64)self->position;
      break;
    case G_SEEK_END:
      base = (gint64)self->reader.length;
      break;
    default:
      break;
  }
  /* Both are within [0, G_MAXINT64]: the length was checked at opening. */
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > G_MAXINT64 - offset)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "seek outside the document");
    return FALSE;
  }
  self->position = (guint64)(base + offset);
  return TRUE;
}

static gboolean reader_stream_can_truncate(GSeekable* seekable) {
  (void)seekable;
  return FALSE;
}

static gboolean reader_stream_truncate(GSeekable* seekable, goffset offset, GCancellable* cancellable, GError** error) {
  (void)seekable;
  (void)offset;
  (void)cancellable;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "the document is read-only");
  return FALSE;
}

static void vd_pdf_reader_stream_seekable_init(GSeekableIface* iface) {
  iface->tell = reader_stream_tell;
  iface->can_seek = reader_stream_can_seek;
  iface->seek = reader_stream_seek;
  iface->can_truncate = reader_stream_can_truncate;
  iface->truncate_fn = reader_stream_truncate;
}

static void vd_pdf_reader_stream_class_init(VdPdfReaderStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = reader_stream_read;
}

static void vd_pdf_reader_stream_init(VdPdfReaderStream* self) { (void)self; }

/* ---- the interface ------------------------------------------------------ */

EXPORT void pdf_engine_init(void) {
  initialised = 1;
  last_error = PDF_ENGINE_OK;
}

EXPORT void pdf_engine_destroy(void) { initialised = 0; }

EXPORT int pdf_engine_last_error(void) { return last_error; }

EXPORT PdfEngineDocument* pdf_engine_open_document(const PdfEngineReader* reader, const char* password) {
  if (!initialised) return fail(PDF_ENGINE_ERROR_NOT_INITIALISED), NULL;
  if (!reader || !reader->read_block || reader->length > (unsigned long long)G_MAXINT64)
    return fail(PDF_ENGINE_ERROR_FILE), NULL;
  if (reader->length == 0) return fail(PDF_ENGINE_ERROR_FORMAT), NULL; /* poppler asserts on it */
  VdPdfReaderStream* stream = g_object_new(vd_pdf_reader_stream_get_type(), NULL);
  stream->reader = *reader;
  GError* error = NULL;
  PopplerDocument* document =
      poppler_document_new_from_stream(G_INPUT_STREAM(stream), (goffset)reader->length, password, NULL, &error);
  gboolean reader_failed = stream->reader_failed;
  g_object_unref(stream); /* the document keeps its own reference */
  if (!document) {
    if (reader_failed)
      fail(PDF_ENGINE_ERROR_FILE);
    else if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED)
      fail(PDF_ENGINE_ERROR_PASSWORD);
    else
      fail(PDF_ENGINE_ERROR_FORMAT);
    g_clear_error(&error);
    return NULL;
  }
  PdfEngineDocument* out = g_new0(PdfEngineDocument, 1);
  out->document = document;
  return out;
}

EXPORT void pdf_engine_close_document(PdfEngineDocument* document) {
  if (!document) return;
  g_object_unref(document->document);
  g_free(document);
}

EXPORT int pdf_engine_page_count(PdfEngineDocument* document) {
  return document ? poppler_document_get_n_pages(document->document) : 0;
}

EXPORT PdfEnginePage* pdf_engine_load_page(PdfEngineDocument* document, int index) {
  if (!initialised) return fail(PDF_ENGINE_ERROR_NOT_INITIALISED), NULL;
  if (!document || index < 0 || index >= poppler_document_get_n_pages(document->document))
    return fail(PDF_ENGINE_ERROR_PAGE), NULL;
  PopplerPage* page = poppler_document_get_page(document->document, index);
  if (!page) return fail(PDF_ENGINE_ERROR_PAGE), NULL;
  PdfEnginePage* out = g_new0(PdfEnginePage, 1);
  out->page = page;
  /* poppler gives the size as shown, after the page's own rotation. */
  poppler_page_get_size(page, &out->width, &out->height);
  return out;
}

EXPORT void pdf_engine_close_page(PdfEnginePage* page) {
  if (!page) return;
  g_object_unref(page->page);
  g_free(page);
}

EXPORT float pdf_engine_page_width(PdfEnginePage* page) { return page ? (float)page->width : 0.0f; }
EXPORT float pdf_engine_page_height(PdfEnginePage* page) { return page ? (float)page->height : 0.0f; }

EXPORT PdfEngineBitmap* pdf_engine_bitmap_create(int width, int height) {
  if (width <= 0 || height <= 0) return fail(PDF_ENGINE_ERROR_UNKNOWN), NULL;
  /* RGB24 is one 32-bit word a pixel, x R G B from the high byte: on this
   * little-endian machine B, G, R, x in memory. */
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fail(PDF_ENGINE_ERROR_UNKNOWN), NULL;
  }
  PdfEngineBitmap* out = g_new0(PdfEngineBitmap, 1);
  out->surface = surface;
  return out;
}

EXPORT void pdf_engine_bitmap_destroy(PdfEngineBitmap* bitmap) {
  if (!bitmap) return;
  cairo_surface_destroy(bitmap->surface);
  g_free(bitmap);
}

EXPORT void pdf_engine_bitmap_fill(PdfEngineBitmap* bitmap, int left, int top, int width, int height,
                                   unsigned int argb) {
  if (!bitmap || width <= 0 || height <= 0) return;
  cairo_t* cr = cairo_create(bitmap->surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface);
}

EXPORT unsigned char* pdf_engine_bitmap_buffer(PdfEngineBitmap* bitmap) {
  if (!bitmap) return NULL;
  cairo_surface_flush(bitmap->surface);
  return cairo_image_surface_get_data(bitmap->surface);
}

EXPORT int pdf_engine_bitmap_stride(PdfEngineBitmap* bitmap) {
  return bitmap ? cairo_image_surface_get_stride(bitmap->surface) : 0;
}
EXPORT int pdf_engine_bitmap_width(PdfEngineBitmap* bitmap) {
  return bitmap ? cairo_image_surface_get_width(bitmap->surface) : 0;
}
EXPORT int pdf_engine_bitmap_height(PdfEngineBitmap* bitmap) {
  return bitmap ? cairo_image_surface_get_height(bitmap->surface) : 0;
}

EXPORT int pdf_engine_render_page(PdfEngineBitmap* bitmap, PdfEnginePage* page, int left, int top, int width,
                                  int height) {
  if (!initialised) return fail(PDF_ENGINE_ERROR_NOT_INITIALISED), 0;
  if (!bitmap || !page || width <= 0 || height <= 0 || !(page->width > 0) || !(page->height > 0) ||
      !isfinite(page->width) || !isfinite(page->height))
    return fail(PDF_ENGINE_ERROR_PAGE), 0;
  cairo_t* cr = cairo_create(bitmap->surface);
  cairo_rectangle(cr, left, top, width, height);
  cairo_clip(cr);
  cairo_translate(cr, left, top);
  cairo_scale(cr, width / page->width, height / page->height);
  poppler_page_render(page->page, cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface);
  if (status != CAIRO_STATUS_SUCCESS) return fail(PDF_ENGINE_ERROR_UNKNOWN), 0;
  return 1;
}
