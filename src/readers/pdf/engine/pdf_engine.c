/* The stand-in for PDFium's renderer, on poppler-glib and cairo: the
 * functions of pdf_engine.h under PDFium's own names, and no other name
 * exported.
 *
 * poppler registers GLib types, and so does the reader stream below: the
 * library is linked so that it is never unloaded once loaded. */
#include "pdf_engine.h"

#include <cairo.h>
#include <gio/gio.h>
#include <math.h>
#include <poppler.h>

/* Puts a function in the shared library's dynamic symbol table, where a lookup by name at run time
   finds it. */
#define EXPORT __attribute__((visibility("default")))

/* Owns one reference to the poppler document, given up in FPDF_CloseDocument. */
struct VdFpdfDocument {
  PopplerDocument* document;
};

struct VdFpdfPage {
  PopplerPage* page;
  double width, height; /* points, as shown */
};

struct VdFpdfBitmap {
  cairo_surface_t* surface;
};

static int initialised;
/* A later success does not clear this; only FPDF_InitLibrary does. It tells something only right
   after a call that failed and set it. */
static unsigned long last_error;

static void fail(unsigned long error) { last_error = error; }

/* ---- the caller's reader as a seekable GLib input stream ---------------- */

typedef struct {
  /* Must stay the first field: GLib and the functions below cast between this struct and
     GInputStream by plain pointer. */
  GInputStream parent;
  FPDF_FILEACCESS reader;
  guint64 position;
  /* Lets FPDF_LoadCustomDocument tell a reader that gave up (FPDF_ERR_FILE) from bytes that are no
     usable PDF (FPDF_ERR_FORMAT). */
  gboolean reader_failed;
} VdPdfReaderStream;

typedef struct {
  GInputStreamClass parent_class;
} VdPdfReaderStreamClass;

static void vd_pdf_reader_stream_seekable_init(GSeekableIface* iface);

/* Generates vd_pdf_reader_stream_get_type and expects the class_init and init functions below
   under exactly these names. The seekable hook is named here before its definition, hence the
   declaration above. */
G_DEFINE_TYPE_WITH_CODE(VdPdfReaderStream, vd_pdf_reader_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_SEEKABLE, vd_pdf_reader_stream_seekable_init))

static gssize reader_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                 GError** error) {
  (void)cancellable;
  VdPdfReaderStream* self = (VdPdfReaderStream*)stream;
  /* A seek may have left the position past the end. Without this test the subtraction below would
     wrap round to a huge number of bytes left. */
  if (self->position >= self->reader.m_FileLen) return 0;
  guint64 left = self->reader.m_FileLen - self->position;
  /* Near the end the request shrinks to what is left: at position 900 of 1000, a request for 4096
     bytes becomes 100. */
  if (count > left) count = (gsize)left;
  /* The count goes back as a signed number, so a larger one would come out negative and read as an
     error. */
  if (count > G_MAXSSIZE) count = G_MAXSSIZE;
  if (count == 0) return 0;
  /* The caller's reader delivers the whole block or fails, so there are no short reads to handle,
     and the position moves only after a success. */
  if (!self->reader.m_GetBlock(self->reader.m_Param, (unsigned long)self->position, buffer, (unsigned long)count)) {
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
      base = (gint64)self->reader.m_FileLen;
      break;
    default:
      break;
  }
  /* Both are within [0, G_MAXINT64]: the length was checked at opening. */
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > G_MAXINT64 - offset)) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "seek outside the document");
    return FALSE;
  }
  /* A target past the end is accepted, and the next read there answers 0 bytes. For a 1000-byte
     document, G_SEEK_END with -10 gives 990. */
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
  /* GLib expects an error to be set whenever FALSE is returned. */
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
  /* Only reading is supplied. With no close function set, closing the stream leaves the caller's
     reader and its m_Param untouched. */
  G_INPUT_STREAM_CLASS(klass)->read_fn = reader_stream_read;
}

/* Nothing to set: GObject hands out zeroed instances, so the position starts at 0 and
   reader_failed at FALSE. */
static void vd_pdf_reader_stream_init(VdPdfReaderStream* self) { (void)self; }

/* ---- the interface ------------------------------------------------------ */

EXPORT void FPDF_InitLibrary(void) {
  initialised = 1;
  last_error = FPDF_ERR_SUCCESS;
}

/* Only lowers the flag, so that loading and rendering refuse from here on. Documents, pages and
   bitmaps still open are not released and can still be closed. */
EXPORT void FPDF_DestroyLibrary(void) { initialised = 0; }

EXPORT unsigned long FPDF_GetLastError(void) { return last_error; }

EXPORT FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* access, FPDF_BYTESTRING password) {
  if (!initialised) return fail(FPDF_ERR_UNKNOWN), NULL;
  /* GLib offsets are signed, so a length above G_MAXINT64 is refused here; the seek arithmetic
     relies on that. */
  if (!access || !access->m_GetBlock || access->m_FileLen > (unsigned long)G_MAXINT64) return fail(FPDF_ERR_FILE), NULL;
  if (access->m_FileLen == 0) return fail(FPDF_ERR_FORMAT), NULL; /* poppler asserts on it */
  VdPdfReaderStream* stream = g_object_new(vd_pdf_reader_stream_get_type(), NULL);
  /* The struct is copied, so the caller's may go after this call. What m_Param points to must
     outlive the document, because poppler can read more of the file when pages are loaded or
     drawn. */
  stream->reader = *access;
  GError* error = NULL;
  PopplerDocument* document =
      poppler_document_new_from_stream(G_INPUT_STREAM(stream), (goffset)access->m_FileLen, password, NULL, &error);
  /* Taken before the unref below, which may free the stream when no document was made to hold it. */
  gboolean reader_failed = stream->reader_failed;
  g_object_unref(stream); /* the document keeps its own reference */
  if (!document) {
    if (reader_failed)
      fail(FPDF_ERR_FILE);
    else if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED)
      fail(FPDF_ERR_PASSWORD);
    else
      fail(FPDF_ERR_FORMAT);
    g_clear_error(&error);
    return NULL;
  }
  FPDF_DOCUMENT out = g_new0(struct VdFpdfDocument, 1);
  out->document = document;
  return out;
}

EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  if (!document) return;
  g_object_unref(document->document);
  g_free(document);
}

EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  return document ? poppler_document_get_n_pages(document->document) : 0;
}

EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int index) {
  if (!initialised) return fail(FPDF_ERR_UNKNOWN), NULL;
  /* Indexes start at 0, so a document of 3 pages takes 0 to 2. The test runs before poppler is
     asked for the page. */
  if (!document || index < 0 || index >= poppler_document_get_n_pages(document->document))
    return fail(FPDF_ERR_PAGE), NULL;
  PopplerPage* page = poppler_document_get_page(document->document, index);
  if (!page) return fail(FPDF_ERR_PAGE), NULL;
  FPDF_PAGE out = g_new0(struct VdFpdfPage, 1);
  out->page = page;
  /* poppler gives the size as shown, after the page's own rotation. */
  poppler_page_get_size(page, &out->width, &out->height);
  return out;
}

EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
  if (!page) return;
  g_object_unref(page->page);
  g_free(page);
}

EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page) { return page ? (float)page->width : 0.0f; }
EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page) { return page ? (float)page->height : 0.0f; }

EXPORT FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha) {
  if (width <= 0 || height <= 0) return NULL;
  /* RGB24 is one 32-bit word a pixel, x R G B from the high byte: on this
   * little-endian machine B, G, R, x in memory; ARGB32 the same with alpha. */
  cairo_surface_t* surface =
      cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
  /* cairo reports failure through a surface in an error state rather than NULL, so the status has
     to be asked, and that surface is released as well. */
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return NULL;
  }
  FPDF_BITMAP out = g_new0(struct VdFpdfBitmap, 1);
  out->surface = surface;
  return out;
}

EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  if (!bitmap) return;
  cairo_surface_destroy(bitmap->surface);
  g_free(bitmap);
}

EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
  if (!bitmap || width <= 0 || height <= 0) return 0;
  cairo_t* cr = cairo_create(bitmap->surface);
  /* Replaces the pixels, alpha included, instead of blending the colour over them. */
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  /* Splits 0xAARRGGBB into fractions: 0xFF336699 gives red 51/255 = 0.2, green 0.4, blue 0.6 and
     alpha 1. */
  cairo_set_source_rgba(cr, ((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0, (color & 0xff) / 255.0,
                        ((color >> 24) & 0xff) / 255.0);
  cairo_rectangle(cr, left, top, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface);
  return 1;
}

EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) {
  if (!bitmap) return NULL;
  /* cairo asks for a flush before the pixels are read directly, so that pending drawing has
     reached them. The pointer belongs to the surface and ends with FPDFBitmap_Destroy. */
  cairo_surface_flush(bitmap->surface);
  return cairo_image_surface_get_data(bitmap->surface);
}

EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) {
  return bitmap ? cairo_image_surface_get_stride(bitmap->surface) : 0;
}

EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                  int rotate, int flags) {
  (void)flags; /* annotations and form fields' contents are always drawn */
  /* The sizes are divisors below. Written as !(x > 0), the test turns away NaN as well as zero and
     negative sizes. */
  if (!initialised || !bitmap || !page || size_x <= 0 || size_y <= 0 || !(page->width > 0) || !(page->height > 0) ||
      !isfinite(page->width) || !isfinite(page->height))
    return;
  cairo_t* cr = cairo_create(bitmap->surface);
  /* Set before any transform, so the clip is in bitmap pixels and nothing is drawn outside the
     rectangle. */
  cairo_rectangle(cr, start_x, start_y, size_x, size_y);
  cairo_clip(cr);
  /* The page's top left corner goes to the rectangle's corner that the
   * quarter turns bring it to; its sides then run along the rectangle's. */
  switch (rotate & 3) {
    case 0:
      cairo_translate(cr, start_x, start_y);
      cairo_scale(cr, size_x / page->width, size_y / page->height);
      break;
    case 1:
      /* Positive angles turn clockwise because y points down. The page's width now runs down the
         rectangle, so it is scaled by size_y: a 200 x 100 page in a 50 x 100 rectangle gets
         100/200 and 50/100, and its top right corner lands at the rectangle's bottom right. */
      cairo_translate(cr, start_x + size_x, start_y);
      cairo_rotate(cr, G_PI / 2);
      cairo_scale(cr, size_y / page->width, size_x / page->height);
      break;
    case 2:
      cairo_translate(cr, start_x + size_x, start_y + size_y);
      cairo_rotate(cr, G_PI);
      cairo_scale(cr, size_x / page->width, size_y / page->height);
      break;
    default:
      /* Three quarter turns clockwise are one the other way: the page's width runs up from the
         bottom left corner. A rotate of -1 also ends here, since -1 & 3 is 3. */
      cairo_translate(cr, start_x, start_y + size_y);
      cairo_rotate(cr, -G_PI / 2);
      cairo_scale(cr, size_y / page->width, size_x / page->height);
      break;
  }
  poppler_page_render(page->page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(bitmap->surface);
}
