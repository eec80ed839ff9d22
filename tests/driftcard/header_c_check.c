/* The public header is plain C: this file only has to compile and link. */
#include "driftcard.h"

int DriftcardHeaderIsC(void) {
  NoteRequest request = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int (*find)(uint32_t*) = FindOstrelServer;
  int (*send)(uint32_t, const char*, uint32_t, int, const NoteRequest*) = SendOstrelNote;
  return (find != 0) + (send != 0) + (int)sizeof request;
}
