/* SPDX-License-Identifier: MIT */
/* KelvoPeripherals: the resident ID card reader, its card records and the card sound. */
#ifndef KELVO_PERIPHERALS_H
#define KELVO_PERIPHERALS_H

#include "kelvo/common.h"
#include "kelvo/image.h"

KELVO_EXTERN_C_BEGIN

/* A card reader made by pCreateIdCard and freed by pReleaseIdCard. */
typedef struct IdCardReader IdCardReader;

/* Capacities, in UTF-16 units with the terminator, of the text fields of IdCardRecord. */
#define ID_CARD_NAME_LEN 16
#define ID_CARD_SEX_LEN 2
#define ID_CARD_NATION_LEN 16
#define ID_CARD_YEAR_LEN 8
#define ID_CARD_MONTH_LEN 4
#define ID_CARD_DAY_LEN 4
#define ID_CARD_ADDRESS_LEN 64
#define ID_CARD_NUMBER_LEN 32
#define ID_CARD_AUTHORITY_LEN 16

/* One card as read from the reader. Every text field is a null-terminated UTF-16 string, zero
 * after the terminator. The text fields take 388 bytes; the four image handles follow them
 * (404 bytes in all where a pointer has 4 bytes; on 64-bit systems the handles have 8 bytes
 * each, start at byte 392 and the record has 424 bytes). */
typedef struct IdCardRecord {
  KelvoChar name[ID_CARD_NAME_LEN];                /* spaces removed */
  KelvoChar sex[ID_CARD_SEX_LEN];                  /* u"男" or u"女" */
  KelvoChar nation[ID_CARD_NATION_LEN];            /* empty for an unknown code */
  KelvoChar birthYear[ID_CARD_YEAR_LEN];           /* four digits as on the card */
  KelvoChar birthMonth[ID_CARD_MONTH_LEN];         /* "5" for 05, "10" for 10 */
  KelvoChar birthDay[ID_CARD_DAY_LEN];             /* "7" for 07 */
  KelvoChar address[ID_CARD_ADDRESS_LEN];          /* spaces removed */
  KelvoChar idNumber[ID_CARD_NUMBER_LEN];          /* spaces removed */
  KelvoChar authority[ID_CARD_AUTHORITY_LEN];      /* issuing authority, spaces removed */
  KelvoChar validFromYear[ID_CARD_YEAR_LEN];       /* the validity dates as on the card, */
  KelvoChar validFromMonth[ID_CARD_MONTH_LEN];     /* leading zeros kept */
  KelvoChar validFromDay[ID_CARD_DAY_LEN];
  KelvoChar validUntilYear[ID_CARD_YEAR_LEN];
  KelvoChar validUntilMonth[ID_CARD_MONTH_LEN];
  KelvoChar validUntilDay[ID_CARD_DAY_LEN];
  KelvoImage* photo;    /* holder's photo; null when it could not be decoded */
  KelvoImage* front;    /* composed front side of the card */
  KelvoImage* back;     /* composed back side of the card */
  KelvoImage* reserved; /* always null */
} IdCardRecord;

/* The record's size: 388 bytes of text, then the handles (aligned to their size). */
#ifdef __cplusplus
static_assert(sizeof(IdCardRecord) == (sizeof(void*) == 8 ? 424 : 404), "IdCardRecord layout");
#else
_Static_assert(sizeof(IdCardRecord) == (sizeof(void*) == 8 ? 424 : 404), "IdCardRecord layout");
#endif

/* Called on the thread that created the reader for every card read. The record is valid only
 * during the call; its photo, front and back images belong to the application from then on.
 * The callback must not release the reader (pReleaseIdCard refuses while it runs). */
typedef void(KELVO_CALL* IdCardCallback)(IdCardReader* reader, IdCardRecord* record, void* user);

/* Loads libsdtapi.so and libWltRS.so from the folder of this library and starts polling the
 * reader on a worker thread. The calling thread must run its GLib main context (a GLib, GTK or
 * Qt event loop, or bProcessMessages/bRunMessageLoop), where callback runs. Returns the reader,
 * null when callback is null or either library or one of its functions is missing. */
KELVO_API IdCardReader* KELVO_CALL pCreateIdCard(IdCardCallback callback, void* user);

/* Stops polling, discards a card not yet handed over and frees the reader. Returns 1; 0 for a
 * null or unknown reader, a call from another thread than the creating one, or a call from
 * within the reader's own callback. */
KELVO_API int KELVO_CALL pReleaseIdCard(IdCardReader* reader);

/* Starts the short "card read" sound on the default sound device and returns at once.
 * Returns nonzero when the sound started, 0 when no sound device could play it. */
KELVO_API int KELVO_CALL pPlayIdCardDiscernVoice(void);

KELVO_EXTERN_C_END

#endif /* KELVO_PERIPHERALS_H */
