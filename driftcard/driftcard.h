/*
 * Driftcard: find the Ostrel server on the local network and post a note to
 * its users through it, from any program, without a console.
 *
 * Exported functions (by name, C linkage; the numbers are the ordinals the
 * interface has always given them):
 *   1  FindOstrelServer
 *   2  SendOstrelNote
 *
 * Calling order: FindOstrelServer to learn the server's address, then
 * SendOstrelNote with it; a caller that knows the address may call
 * SendOstrelNote alone. Both run on the caller's thread and block it; they
 * keep no state between calls, so calls on different threads do not disturb
 * each other. Nothing is logged or shown: every failure is the result.
 *
 * Texts are Windows-1252 bytes.
 */
#ifndef DRIFTCARD_H
#define DRIFTCARD_H

#include <stdint.h>

#if defined(__GNUC__)
#define DRIFTCARD_API __attribute__((visibility("default")))
#else
#define DRIFTCARD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's description of a note. It belongs to the caller and is only
 * read. A null text pointer counts as an empty text. Colours are RGB values
 * 0x00BBGGRR. */
typedef struct NoteRequest {
  const char* title;       /* the note's title */
  const char* to;          /* PC names separated by ";" */
  const char* cc;          /* copy recipients, likewise */
  const char* bcc;         /* third recipient list, likewise */
  uint32_t frameColor;     /* frame and caption colour */
  uint32_t clientColor;    /* body colour */
  uint32_t titleTextColor; /* caption text colour */
  uint32_t priority;       /* 0 low, 1 normal, 2 high; only the low byte is sent */
  int32_t stayOnTop;       /* non-zero: the note stays on top */
  int32_t showDate;        /* non-zero: the note shows its date */
} NoteRequest;

/* Ordinal 1. Looks for a running server by UDP broadcast: ten polls one
 * second apart, giving up after 11 seconds.
 * Returns 0 when a server answered (*serverAddress holds its IPv4 address in
 * network byte order), 1 when none answered (*serverAddress is 0), -1 when
 * the UDP socket could not be created or set to broadcast, -2 when it could
 * not be bound. */
DRIFTCARD_API int FindOstrelServer(uint32_t* serverAddress);

/* Ordinal 2. Posts one note to the server at serverAddress (IPv4, network
 * byte order) for it to relay to the request's recipients.
 * asIs non-zero: the first `length` bytes of text are the body as they are
 * (normally rich text the caller has built). asIs 0: text is a
 * null-terminated plain text, put into a rich-text frame with its special
 * characters escaped; `length` is ignored.
 * Returns 0 when the server took the whole note (whether it could deliver it
 * is not reported back), -1 when no socket could be had, -3 when text or
 * request is null or a text or buffer would pass 65535 bytes, -4 when the
 * server address is 0 or the connection failed, -5 when a send failed. */
DRIFTCARD_API int SendOstrelNote(uint32_t serverAddress, const char* text, uint32_t length, int asIs,
                                 const NoteRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* DRIFTCARD_H */
