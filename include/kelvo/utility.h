/* SPDX-License-Identifier: MIT */
/* KelvoUtility: PDF writer, AVI recorder, printing, OCR, barcodes, FTP/HTTP upload and ciphers. */
#ifndef KELVO_UTILITY_H
#define KELVO_UTILITY_H

#include "kelvo/common.h"

KELVO_EXTERN_C_BEGIN

/* An image of KelvoImage (declared again, identically, by kelvo/image.h). */
#ifndef KELVO_IMAGE_HANDLE_DEFINED
#define KELVO_IMAGE_HANDLE_DEFINED
typedef struct KelvoImage KelvoImage;
#endif

/* First private message value of the kit's notifiers. */
#ifndef KELVO_WM_USER
#define KELVO_WM_USER 0x0400
#endif

/* ---------------------------------------------------------------------------------------------
 * PDF writer
 * ------------------------------------------------------------------------------------------- */

/* An open PDF document. */
typedef struct KelvoPdf KelvoPdf;

/* Image type codes of uAppendImage2PDF and uAppendImageFile2PDF. */
#define KELVO_PDF_IMAGE_AUTO 0 /* the format is detected from the data */
#define KELVO_PDF_IMAGE_BMP 1
#define KELVO_PDF_IMAGE_JPEG 2
#define KELVO_PDF_IMAGE_PNG 3
#define KELVO_PDF_IMAGE_TIFF 4
#define KELVO_PDF_IMAGE_GIF 5

/* Page selector that appends every page of a multi-page image; n >= 0 appends page n only. */
#define KELVO_PDF_ALL_PAGES (-1)

/* Creates the PDF file fileName (PDF 1.4) and opens it for pages. Returns the document, or null
 * for a null or empty name or a file that cannot be created. */
KELVO_API KelvoPdf* KELVO_CALL uCreatePDF(const KelvoChar* fileName);

/* Appends the encoded image file held in data (size bytes; JPEG, TIFF, PNG, BMP or GIF) as one
 * page per image page, each page exactly the size of its image. type is a KELVO_PDF_IMAGE_ code,
 * page a page selector. The buffer may be freed once the call returns. Returns 1 when at least
 * one page was added, else 0. */
KELVO_API int KELVO_CALL uAppendImage2PDF(KelvoPdf* pdf, const void* data, int size, int type,
                                          int page);

/* As uAppendImage2PDF for the image file fileName. Returns 1 when at least one page was added,
 * else 0. */
KELVO_API int KELVO_CALL uAppendImageFile2PDF(KelvoPdf* pdf, const KelvoChar* fileName, int type,
                                              int page);

/* Finishes the document, closes the file and frees the handle. Returns 1, or 0 for a null
 * handle or when finishing the document failed. */
KELVO_API int KELVO_CALL uClosePDF(KelvoPdf* pdf);

/* ---------------------------------------------------------------------------------------------
 * AVI recorder and encoder list
 * ------------------------------------------------------------------------------------------- */

/* An open AVI recording. */
typedef struct KelvoRecord KelvoRecord;

/* Pixel format codes of the recorder's input frames. */
#define KELVO_RECORD_RGB24 1 /* 24-bit BGR rows, no colour table */
#define KELVO_RECORD_GREY8 2 /* 8-bit rows with a 256-entry grey colour table */

/* The most records uGetEncoderInfo fills. */
#define KELVO_MAX_ENCODERS 15

/* Builds a four-character code such as KELVO_FOURCC('D', 'I', 'B', ' ') (first character in
 * the low byte). */
#define KELVO_FOURCC(a, b, c, d)                                                     \
  ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
   ((uint32_t)(uint8_t)(d) << 24))

/* One video encoder (568 bytes, the layout of the Video Compression Manager's ICINFO). */
typedef struct KelvoEncoderInfo {
  uint32_t size;              /* size of this record, 568 */
  uint32_t fccType;           /* 'vidc' */
  uint32_t fccHandler;        /* the encoder's four-character code; uOpenRecord reads only this */
  uint32_t flags;
  uint32_t version;
  uint32_t versionIcm;
  KelvoChar name[16];         /* short name */
  KelvoChar description[128]; /* long name */
  KelvoChar driver[128];      /* the module that provides the encoder */
} KelvoEncoderInfo;

/* The header of a device-independent bitmap (40 bytes, the layout of BITMAPINFOHEADER): the
 * format of the recorder's input frames. A positive height means bottom-up rows. */
typedef struct KelvoBitmapInfoHeader {
  uint32_t size; /* 40 */
  int32_t width;
  int32_t height;
  uint16_t planes;   /* 1 */
  uint16_t bitCount; /* 24 or 8 */
  uint32_t compression; /* 0: uncompressed RGB */
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
} KelvoBitmapInfoHeader;

/* One colour table entry (4 bytes, the layout of RGBQUAD). */
typedef struct KelvoRgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
} KelvoRgbQuad;

/* The format of 8-bit grey frames: header and grey colour table, entry i = (i, i, i, 0);
 * 1064 bytes. */
typedef struct KelvoGreyBitmapInfo {
  KelvoBitmapInfoHeader header;
  KelvoRgbQuad colors[256];
} KelvoGreyBitmapInfo;

/* The format of the recording's sound stream (18 bytes, the layout of WAVEFORMATEX): PCM,
 * 1 channel, 11025 samples per second, 16 bits. */
#pragma pack(push, 1)
typedef struct KelvoWaveFormat {
  uint16_t formatTag; /* 1: PCM */
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize; /* 0 */
} KelvoWaveFormat;
#pragma pack(pop)

/* Fills records (room for KELVO_MAX_ENCODERS) with the installed video encoders that accept
 * frames of the given size and pixel format code, in the order the system lists them. Returns the
 * number of records filled (0 to 15); 0 for an unknown format code. */
KELVO_API int KELVO_CALL uGetEncoderInfo(int width, int height, int format,
                                         KelvoEncoderInfo* records);

/* Creates the AVI file fileName (an existing file is replaced) for frames of width x height in
 * the given pixel format code at fps frames per second (at least 1.0), compressed with encoder
 * (null: uncompressed "DIB "). Sound of the default capture device is recorded as a second stream
 * when one can be opened. Returns the recorder, or null (and no file is left behind). */
KELVO_API KelvoRecord* KELVO_CALL uOpenRecord(const KelvoChar* fileName, int width, int height,
                                              int format, double fps,
                                              const KelvoEncoderInfo* encoder);

/* Appends one frame: bits holds the pixel rows (bottom-up for a positive height, rows padded to
 * 4 bytes), a x b its size in bytes. Returns 1 when written; 0 when a x b is not the frame size
 * of the recording or the write failed. */
KELVO_API int KELVO_CALL uAppendImage2Record(KelvoRecord* record, const void* bits, int a, int b);

/* Stops the sound, writes the file's index and headers, closes it and frees the recorder.
 * Returns 1; 0 for a null handle, or when the file could not be completed (the recorder is
 * freed all the same). */
KELVO_API int KELVO_CALL uCloseRecord(KelvoRecord* record);

/* ---------------------------------------------------------------------------------------------
 * Printing
 * ------------------------------------------------------------------------------------------- */

/* A print job on the default printer. */
typedef struct KelvoPrinter KelvoPrinter;

/* Starts a print job on the default printer. Returns the job, or null when there is no default
 * printer or the job cannot be started. */
KELVO_API KelvoPrinter* KELVO_CALL uOpenPrinter(void);

/* Prints image on one page, centred on the printable area at widthMm x heightMm millimetres,
 * turned a quarter to the left when that shows more of it. Returns 1 when a page was printed,
 * else 0. */
KELVO_API int KELVO_CALL uPrintImage(KelvoPrinter* printer, KelvoImage* image, int widthMm,
                                     int heightMm);

/* Prints image on one page at its own physical size, from its resolution. Returns 1 when a page
 * was printed; 0 otherwise, also when the image has no resolution. */
KELVO_API int KELVO_CALL uPrintImageByDPI(KelvoPrinter* printer, KelvoImage* image);

/* Ends the job, hands it to the print system and frees the handle. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL uClosePrinter(KelvoPrinter* printer);

/* ---------------------------------------------------------------------------------------------
 * OCR manager
 * ------------------------------------------------------------------------------------------- */

/* An OCR manager: holds the recognition engine. */
typedef struct KelvoOcrMgr KelvoOcrMgr;
/* One recognition task. */
typedef struct KelvoOcr KelvoOcr;

/* Language mask bits of uDiscernOcr. */
#define KELVO_OCR_ENGLISH 0x1
#define KELVO_OCR_CHINESE_PRC 0x2
#define KELVO_OCR_CHINESE_TAIWAN 0x4

/* Format selectors of uSaveOcr. */
#define KELVO_OCR_SAVE_BY_EXTENSION 0 /* .doc, .xls, .txt or .pdf, case-insensitive */
#define KELVO_OCR_SAVE_DOC 1          /* word-processor document */
#define KELVO_OCR_SAVE_XLS 2          /* spreadsheet */
#define KELVO_OCR_SAVE_TXT 3          /* plain text */
#define KELVO_OCR_SAVE_PDF 4          /* searchable PDF */

/* Messages of a task's notifier (progress percentage, completion result). */
#define WM_OCR_PROGRESS (KELVO_WM_USER + 100) /* 1124 */
#define WM_OCR_COMPLETE (KELVO_WM_USER + 101) /* 1125 */

/* Progress of a running task, in percent as the engine reports it. Runs on the thread that
 * started the task. */
typedef void(KELVO_CALL* OcrProgressCallback)(KelvoOcr* task, int percentage, void* user);

/* End of a task: result 1 when recognition succeeded, 0 when it failed. Runs on the thread that
 * started the task, after its worker has ended, so the results can be read at once. */
typedef void(KELVO_CALL* OcrCompleteCallback)(KelvoOcr* task, int result, void* user);

/* Brings up the OCR engine (once for the process) and returns a manager, or null when the engine
 * cannot be loaded. */
KELVO_API KelvoOcrMgr* KELVO_CALL uCreateOcrMgr(void);

/* Frees the manager; the engine goes down with the last manager. Returns 1; 0 for null or while
 * tasks of the manager are not released. */
KELVO_API int KELVO_CALL uReleaseOcrMgr(KelvoOcrMgr* manager);

/* Starts recognising the text of image's region in the languages of the mask (1 to 7) on a worker
 * thread. The callbacks (either may be null) run on the calling thread, which must run a main
 * loop. The image may be released when the call returns. Returns the task, or null. */
KELVO_API KelvoOcr* KELVO_CALL uDiscernOcr(KelvoOcrMgr* manager, KelvoImage* image, int languages,
                                           OcrProgressCallback progress, void* progressUser,
                                           OcrCompleteCallback complete, void* completeUser);

/* Reserved: recognising a list of images. Starts nothing and returns null. */
KELVO_API KelvoOcr* KELVO_CALL uDiscernOcrList(KelvoOcrMgr* manager, KelvoImage** images,
                                               int count, int languages,
                                               OcrProgressCallback progress, void* progressUser,
                                               OcrCompleteCallback complete, void* completeUser);

/* Reserved: recognising an image file. Starts nothing and returns null. */
KELVO_API KelvoOcr* KELVO_CALL uDiscernOcrFile(KelvoOcrMgr* manager, const KelvoChar* fileName,
                                               int languages, OcrProgressCallback progress,
                                               void* progressUser, OcrCompleteCallback complete,
                                               void* completeUser);

/* Blocks until the task's worker has ended. Called on the task's thread, no callback of the task
 * runs afterwards. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL uWaitOcr(KelvoOcr* task);

/* Stops the task, waits for its worker and frees it; only on the thread that started it.
 * Returns 1; 0 for null, an unknown task or a call from another thread. */
KELVO_API int KELVO_CALL uReleaseOcr(KelvoOcr* task);

/* Returns the number of recognised pages; -1 for null or a task still running. */
KELVO_API int KELVO_CALL uGetOcrCount(KelvoOcr* task);

/* Copies the text of page index (from 0) with its terminator into buffer, which may be null to
 * learn the size. Returns the text's length in UTF-16 units plus 1; -1 on failure or while the
 * task runs. */
KELVO_API int KELVO_CALL uGetOcrData(KelvoOcr* task, int index, KelvoChar* buffer);

/* Saves the recognised document as fileName in the format of a KELVO_OCR_SAVE_ selector.
 * Returns 1 when saved; 0 otherwise (also while the task runs). */
KELVO_API int KELVO_CALL uSaveOcr(KelvoOcr* task, const KelvoChar* fileName, int format);

/* ---------------------------------------------------------------------------------------------
 * Barcode reader
 * ------------------------------------------------------------------------------------------- */

/* A barcode manager: holds the loaded decoder. */
typedef struct KelvoBarcodeMgr KelvoBarcodeMgr;
/* The barcodes found in one image. */
typedef struct KelvoBarcode KelvoBarcode;

/* Symbology codes of uGetBarcodeType (ZBar's symbol types). */
#define KELVO_BARCODE_EAN2 2
#define KELVO_BARCODE_EAN5 5
#define KELVO_BARCODE_EAN8 8
#define KELVO_BARCODE_UPCE 9
#define KELVO_BARCODE_ISBN10 10
#define KELVO_BARCODE_UPCA 12
#define KELVO_BARCODE_EAN13 13
#define KELVO_BARCODE_ISBN13 14
#define KELVO_BARCODE_COMPOSITE 15
#define KELVO_BARCODE_I25 25
#define KELVO_BARCODE_DATABAR 34
#define KELVO_BARCODE_DATABAR_EXP 35
#define KELVO_BARCODE_CODABAR 38
#define KELVO_BARCODE_CODE39 39
#define KELVO_BARCODE_PDF417 57
#define KELVO_BARCODE_QRCODE 64
#define KELVO_BARCODE_SQCODE 80
#define KELVO_BARCODE_CODE93 93
#define KELVO_BARCODE_CODE128 128

/* Loads the barcode decoder. Returns the manager, or null when the decoder is missing. */
KELVO_API KelvoBarcodeMgr* KELVO_CALL uCreateBarcodeMgr(void);

/* Unloads the decoder and frees the manager. Returns 1; 0 for null or while results of the
 * manager are not released. */
KELVO_API int KELVO_CALL uReleaseBarcodeMgr(KelvoBarcodeMgr* manager);

/* Scans the region of image for barcodes of every symbology. Returns the result (also when
 * nothing was found), or null for a null manager or an invalid image. */
KELVO_API KelvoBarcode* KELVO_CALL uDiscernBarcode(KelvoBarcodeMgr* manager, KelvoImage* image);

/* Frees a result. Returns 1; 0 for null or a result already released. */
KELVO_API int KELVO_CALL uReleaseBarcode(KelvoBarcode* result);

/* Returns the number of symbols found (0 or more); -1 for null. */
KELVO_API int KELVO_CALL uGetBarcodeCount(KelvoBarcode* result);

/* Copies the text of symbol index (UTF-16, with terminator) into buffer, which may be null to
 * learn the size. Returns the text's length in UTF-16 units plus 1; -1 for null or no such
 * symbol. */
KELVO_API int KELVO_CALL uGetBarcodeData(KelvoBarcode* result, int index, KelvoChar* buffer);

/* Returns the symbology of symbol index (a KELVO_BARCODE_ code); -1 for null or no such
 * symbol. */
KELVO_API int KELVO_CALL uGetBarcodeType(KelvoBarcode* result, int index);

/* Writes the outline points of symbol index into points (may be null), x from the left of the
 * image's region and y from its top. Returns the number of points; -1 for null or no such
 * symbol. */
KELVO_API int KELVO_CALL uGetBarcodeLocation(KelvoBarcode* result, int index, KelvoPoint* points);

/* ---------------------------------------------------------------------------------------------
 * FTP and HTTP upload
 * ------------------------------------------------------------------------------------------- */

/* A logged-in FTP connection. */
typedef struct KelvoFtp KelvoFtp;
/* An HTTP connection with one prepared multipart POST request. */
typedef struct KelvoHttp KelvoHttp;

/* Connects and logs in to the FTP server of url (ftp://[user[:password]@]host[:port]/, active
 * mode; anonymous when the URL has no user name). Returns the client, or null. Every network
 * step of the FTP and HTTP clients is bounded: 15 s to connect (and for the server to open an
 * active data connection), and a transfer or a server reply that stalls for 30 s fails. */
KELVO_API KelvoFtp* KELVO_CALL uCreateFtp(const KelvoChar* url);

/* Closes the connection and frees the client. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL uReleaseFtp(KelvoFtp* ftp);

/* Stores size bytes of data as remoteName (binary). Returns 1 when every byte was written,
 * else 0. */
KELVO_API int KELVO_CALL uFtpUpload(KelvoFtp* ftp, const void* data, uint32_t size,
                                    const KelvoChar* remoteName);

/* Stores the local file localPath as remoteName (binary). Returns non-zero on success, else 0. */
KELVO_API int KELVO_CALL uFtpUploadFile(KelvoFtp* ftp, const KelvoChar* localPath,
                                        const KelvoChar* remoteName);

/* Connects to the HTTP server of url and prepares a POST to its path and query. Returns the
 * client, or null. */
KELVO_API KelvoHttp* KELVO_CALL uCreateHttp(const KelvoChar* url);

/* Closes the request and the connection and frees the client. Returns 1; 0 for null. */
KELVO_API int KELVO_CALL uReleaseHttp(KelvoHttp* http);

/* Posts size bytes of data as the form field "file" with the given content type and file name
 * (multipart/form-data; both sent in the narrow encoding of the thread's locale, "?" for what it
 * cannot hold). Returns 1 when the server answered 200, else 0; a content type or file name
 * holding a line break is refused without sending. */
KELVO_API int KELVO_CALL uHttpUpload(KelvoHttp* http, const void* data, uint32_t size,
                                     const KelvoChar* contentType, const KelvoChar* fileName);

/* As uHttpUpload with the content of the local file localPath (an empty file is refused).
 * Returns 1 when the server answered 200, else 0. */
KELVO_API int KELVO_CALL uHttpUploadFile(KelvoHttp* http, const KelvoChar* localPath,
                                         const KelvoChar* contentType, const KelvoChar* fileName);

/* ---------------------------------------------------------------------------------------------
 * DES, MD5 and Base64
 * ------------------------------------------------------------------------------------------- */

/* Encrypts buffer in place, length bytes (a positive multiple of 8) as independent 8-byte blocks
 * with the kit's DES variant and the 8-byte key. Only uDESDecrypt reads the result. Returns 1;
 * 0 (buffer untouched) for a null buffer or key or a bad length. */
KELVO_API int KELVO_CALL uDESEncrypt(unsigned char* buffer, uint32_t length,
                                     const unsigned char* key);

/* Decrypts what uDESEncrypt made with the same key, in place. Returns 1; 0 (buffer untouched)
 * for a null buffer or key or a bad length. */
KELVO_API int KELVO_CALL uDESDecrypt(unsigned char* buffer, uint32_t length,
                                     const unsigned char* key);

/* Writes the 16-byte MD5 digest of length bytes of data into digest. Returns 1; 0 for null data
 * or digest, or length 0. */
KELVO_API int KELVO_CALL uMD5Encrypt(const unsigned char* data, uint32_t length,
                                     unsigned char* digest);

/* Writes the Base64 text of length bytes of data (padded, no line breaks, no terminator) into
 * output, which may be null to learn the size. Returns the text length, 4 x ceil(length / 3);
 * -1 for null data, length <= 0, or a length whose text length an int cannot hold. */
KELVO_API int KELVO_CALL uBase64Encode(const unsigned char* data, int length, char* output);

/* Decodes length characters (a multiple of 4) of Base64 text into output, which may be null to
 * learn the size. Returns the number of bytes; -1 for null text or a bad length. */
KELVO_API int KELVO_CALL uBase64Decode(const char* text, int length, unsigned char* output);

KELVO_EXTERN_C_END

#endif /* KELVO_UTILITY_H */
