/* The PDF page renderer that the program loads at run time from its own
 * folder (libpdfium.so). Only what a preview needs: open a document through
 * a reader the caller supplies, take a page, learn its size and draw it into
 * a bitmap.
 *
 *   pdf_engine_init();
 *   PdfEngineDocument* doc = pdf_engine_open_document(&reader, NULL);
 *   PdfEnginePage* page = doc ? pdf_engine_load_page(doc, 0) : NULL;
 *   // ... pdf_engine_page_width(page), pdf_engine_render_page(bitmap, page, 0, 0, w, h)
 *
 * Not thread-safe: every call, from pdf_engine_init to pdf_engine_destroy,
 * must be serialised by the caller (one process-wide lock). The last error
 * is process-wide state as well.
 *
 * Sizes are in PDF points (1/72 inch) as the page is shown: a page whose
 * own rotation is 90 or 270 degrees reports its sides swapped, and is drawn
 * upright. Bitmaps are 4 bytes a pixel, B, G, R, then an unused byte, rows
 * `stride` bytes apart. Drawing includes annotations and the contents of
 * form fields.
 */
#ifndef VD_PDF_ENGINE_H
#define VD_PDF_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PdfEngineDocument PdfEngineDocument;
typedef struct PdfEnginePage PdfEnginePage;
typedef struct PdfEngineBitmap PdfEngineBitmap;

/* Reads `size` bytes at `position` into `buffer`; nonzero when all of them
 * were read. Called only for ranges inside [0, length). */
typedef int (*PdfEngineReadBlock)(void* context, unsigned long long position, unsigned char* buffer,
                                  unsigned long size);

typedef struct PdfEngineReader {
  unsigned long long length; /* bytes in the document */
  PdfEngineReadBlock read_block;
  void* context;
} PdfEngineReader;

/* pdf_engine_last_error() values. */
enum {
  PDF_ENGINE_OK = 0,
  PDF_ENGINE_ERROR_UNKNOWN = 1,
  PDF_ENGINE_ERROR_FILE = 2,     /* the reader failed */
  PDF_ENGINE_ERROR_FORMAT = 3,   /* not a PDF, or damaged beyond repair */
  PDF_ENGINE_ERROR_PASSWORD = 4, /* encrypted; the password is missing or wrong */
  PDF_ENGINE_ERROR_PAGE = 5,     /* no page with that index */
  PDF_ENGINE_ERROR_NOT_INITIALISED = 6
};

/* Must precede every other call; a second call does nothing. */
void pdf_engine_init(void);
/* After it, nothing but pdf_engine_init and pdf_engine_last_error. Every
 * document, page and bitmap must be closed first. */
void pdf_engine_destroy(void);

/* The error of the last failed call. */
int pdf_engine_last_error(void);

/* NULL on failure (see pdf_engine_last_error). The reader must stay valid
 * until the document is closed; `password` may be NULL. */
PdfEngineDocument* pdf_engine_open_document(const PdfEngineReader* reader, const char* password);
void pdf_engine_close_document(PdfEngineDocument* document);
int pdf_engine_page_count(PdfEngineDocument* document);

PdfEnginePage* pdf_engine_load_page(PdfEngineDocument* document, int index);
void pdf_engine_close_page(PdfEnginePage* page);
float pdf_engine_page_width(PdfEnginePage* page);
float pdf_engine_page_height(PdfEnginePage* page);

/* NULL when a side is not positive or the bitmap cannot be had. */
PdfEngineBitmap* pdf_engine_bitmap_create(int width, int height);
void pdf_engine_bitmap_destroy(PdfEngineBitmap* bitmap);
/* Paints the rectangle, clipped to the bitmap, with 0xAARRGGBB; the alpha
 * byte is ignored (the bitmap has none). */
void pdf_engine_bitmap_fill(PdfEngineBitmap* bitmap, int left, int top, int width, int height, unsigned int argb);
unsigned char* pdf_engine_bitmap_buffer(PdfEngineBitmap* bitmap);
int pdf_engine_bitmap_stride(PdfEngineBitmap* bitmap);
int pdf_engine_bitmap_width(PdfEngineBitmap* bitmap);
int pdf_engine_bitmap_height(PdfEngineBitmap* bitmap);

/* Draws the page scaled to the rectangle (left, top, width, height) of the
 * bitmap, over what is there. Nonzero on success. */
int pdf_engine_render_page(PdfEngineBitmap* bitmap, PdfEnginePage* page, int left, int top, int width, int height);

#ifdef __cplusplus
}
#endif

#endif
