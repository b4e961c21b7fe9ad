/* The part of PDFium's public C interface that the program's PDF previews
 * call, declared here from PDFium's documented interface (names, argument
 * lists, types and values as a PDFium build exports them). The program loads
 * libpdfium.so at run time and binds these names, so a real PDFium build put
 * beside the program works as well as our stand-in (pdf_engine.c, on
 * poppler-glib and cairo), which exports exactly these names.
 *
 *   FPDF_InitLibrary();
 *   FPDF_DOCUMENT doc = FPDF_LoadCustomDocument(&access, NULL);
 *   FPDF_PAGE page = doc ? FPDF_LoadPage(doc, 0) : NULL;
 *   // FPDF_GetPageWidthF(page), FPDFBitmap_Create(w, h, 0), FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, 0,
 * FPDF_ANNOT)
 *
 * Not thread-safe: every call, from FPDF_InitLibrary to FPDF_DestroyLibrary,
 * is serialised by the caller (one process-wide lock); the last error is
 * process-wide state too. Page sizes are in points (1/72 inch) as the page
 * is shown, after its own rotation. A bitmap made without alpha holds 4
 * bytes a pixel, B, G, R and an unused byte, rows FPDFBitmap_GetStride bytes
 * apart.
 */
#ifndef VD_PDF_ENGINE_H
#define VD_PDF_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VdFpdfDocument* FPDF_DOCUMENT;
typedef struct VdFpdfPage* FPDF_PAGE;
typedef struct VdFpdfBitmap* FPDF_BITMAP;
typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;

/* A document read through the caller: m_GetBlock copies `size` bytes at
 * `position` into `pBuf` and answers nonzero when it could. */
typedef struct FPDF_FILEACCESS {
  unsigned long m_FileLen;
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* pBuf, unsigned long size);
  void* m_Param;
} FPDF_FILEACCESS;

/* FPDF_GetLastError() values. */
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2     /* the file could not be found or read */
#define FPDF_ERR_FORMAT 3   /* not a PDF, or damaged */
#define FPDF_ERR_PASSWORD 4 /* the password is missing or wrong */
#define FPDF_ERR_SECURITY 5 /* a security scheme not supported */
#define FPDF_ERR_PAGE 6     /* the page is missing or its content is broken */

/* FPDF_RenderPageBitmap() flags: draw annotations (form fields' contents
 * among them). */
#define FPDF_ANNOT 0x01

void FPDF_InitLibrary(void);
void FPDF_DestroyLibrary(void);
unsigned long FPDF_GetLastError(void);

FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* pFileAccess, FPDF_BYTESTRING password);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
float FPDF_GetPageWidthF(FPDF_PAGE page);
float FPDF_GetPageHeightF(FPDF_PAGE page);

/* alpha 0: 4 bytes a pixel, B, G, R, unused. NULL when it cannot be had. */
FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
/* Paints the rectangle with 0xAARRGGBB. */
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);

/* Draws the page scaled to the rectangle (start_x, start_y, size_x, size_y)
 * of the bitmap, over what is there; rotate 0 is upright, 1 to 3 a quarter
 * turn clockwise each. */
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags);

#ifdef __cplusplus
}
#endif

#endif
