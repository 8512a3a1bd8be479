/*
 * librovex: the Rovex card-reader control for Linux programs, as a C API.
 *
 * A handle (rovex_tag) is one control: it owns one serial port from a
 * successful rovex_SetCom until rovex_CloseCom or rovex_destroy. Each
 * member below runs one reader command and returns pVal: 1 on success, 0 on
 * failure (also for a NULL handle, and before a successful rovex_SetCom).
 * Calls on one handle must not overlap; different handles are independent.
 *
 * Ports: rovex_SetCom(n) opens "COMn": the entry COMn of the folder named by
 * the environment variable ROVEX_PORTS (normally a symlink to a device),
 * else /dev/ttyS{n-1}.
 *
 * Texts are UTF-8. Text going to the reader or to a card is converted to
 * the GBK code page; text read back is converted from it. A NULL input text
 * counts as "".
 *
 * Text results (char** parameters) follow the rule of COM texts passed by
 * reference: on entry *p is NULL or a text returned earlier by this
 * library; on return *p is never NULL. If the member leaves the value as it
 * was, *p is left alone; otherwise the old text is released and *p points
 * to a new one. The caller releases every text it holds with rovex_free.
 * A NULL char** is allowed and means "not wanted". Integer results
 * (int32_t*) are stored only where the member says; NULL is allowed.
 */
#ifndef ROVEX_H
#define ROVEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ROVEX_API __attribute__((visibility("default")))
#else
#define ROVEX_API
#endif

typedef struct rovex_tag rovex_tag;

/* A new control, no port open. NULL only when memory runs out. */
ROVEX_API rovex_tag *rovex_create(void);
/* Closes the control's port and releases it. NULL is allowed. */
ROVEX_API void rovex_destroy(rovex_tag *tag);
/* Releases a text returned by this library. NULL is allowed. */
ROVEX_API void rovex_free(char *text);

/* Messages for the user (the key-character message): UTF-8 text, valid
 * during the call. Without a hook they go to standard error. */
typedef void (*rovex_message_fn)(void *context, const char *text);
ROVEX_API void rovex_set_message_hook(rovex_tag *tag, rovex_message_fn hook, void *context);

/* Every frame on the line: kind is one of ROVEX_TRACE_*; bytes are valid
 * during the call. NULL switches tracing off. */
enum { ROVEX_TRACE_SENT = 0, ROVEX_TRACE_RECEIVED = 1, ROVEX_TRACE_DISCARDED = 2 };
typedef void (*rovex_trace_fn)(void *context, int kind, const unsigned char *bytes, size_t count);
ROVEX_API void rovex_set_trace_hook(rovex_tag *tag, rovex_trace_fn hook, void *context);

/* The members of the control, in the order of their dispatch ids. jh is
 * the reader's address; block, ab, section, mode, flags and beep values are
 * passed to the reader as one byte each. Keys (pass) are 12 hex digits
 * (shorter ones are filled with F; a character that is no hex digit shows
 * the key-character message and fails). Hex data are 32 hex digits
 * (shorter data filled with 0; other characters count as F). The Han
 * members write and read text instead (at most 16 GBK bytes, whole
 * characters). Card serials for writes are given as doubles and truncated
 * to their low 32 bits. */

/* 1 */ ROVEX_API int32_t rovex_SetCom(rovex_tag *tag, int32_t pno);
/* 2 */ ROVEX_API void rovex_CloseCom(rovex_tag *tag);
/* 3 */ ROVEX_API int32_t rovex_TestCom(rovex_tag *tag, int32_t jh, int32_t *mode, int32_t *block);
/* 4 */ ROVEX_API int32_t rovex_ClearReader(rovex_tag *tag, int32_t jh);
/* 6 */ ROVEX_API int32_t rovex_Show(rovex_tag *tag, int32_t jh, int32_t beepp, const char *wdata);
/* 7 */ ROVEX_API void rovex_Beep(rovex_tag *tag, int32_t jh, int32_t shch, int32_t jg,
                                  int32_t csh);
/* 8: jh is the new address; takes at least two seconds. */
ROVEX_API int32_t rovex_SetAddress(rovex_tag *tag, int32_t jh);
/* 9: on failure cardnohex and cardnodec still receive the serial of a card
 * that answered without its data (else ""), and data keeps its value. */
ROVEX_API int32_t rovex_ReadDefault(rovex_tag *tag, int32_t jh, int32_t closecard, char **data,
                                    char **cardnohex, char **cardnodec);
/* 10 */
ROVEX_API int32_t rovex_ReadSpecifyWithPass(rovex_tag *tag, int32_t jh, int32_t block,
                                            const char *pass, int32_t ab, int32_t closeorno,
                                            char **data, char **cardnohex, char **cardnodec);
/* 12 */
ROVEX_API int32_t rovex_WriteSpecifyWithPass(rovex_tag *tag, int32_t jh, double cardnodec,
                                             int32_t block, const char *pass, int32_t ab,
                                             const char *data, int32_t closeorno);
/* 13 */ ROVEX_API int32_t rovex_CloseCard(rovex_tag *tag, int32_t jh, int32_t *mode);
/* 14 */
ROVEX_API int32_t rovex_QueryMachineState(rovex_tag *tag, int32_t jh, int32_t *downorno,
                                          int32_t *block, int32_t *mode);
/* 15 */ ROVEX_API int32_t rovex_Control4IO(rovex_tag *tag, int32_t jh, int32_t iovalue);
/* 16 */ ROVEX_API int32_t rovex_DownPass(rovex_tag *tag, int32_t jh, int32_t ab, int32_t section,
                                          const char *pass);
/* 17 */
ROVEX_API int32_t rovex_ReadSpecifyWithoutPass(rovex_tag *tag, int32_t jh, int32_t block,
                                               int32_t ab, int32_t closeorno, char **cardnohex,
                                               char **cardnodec, char **rdata);
/* 18 */
ROVEX_API int32_t rovex_WriteSpecifyWithoutPass(rovex_tag *tag, int32_t jh, double cardnodec,
                                                int32_t block, int32_t ab, const char *data,
                                                int32_t closeorno);
/* 19 */
ROVEX_API int32_t rovex_DefaultSet(rovex_tag *tag, int32_t jh, int32_t mode, int32_t block,
                                   const char *pass);
/* 20 */
ROVEX_API int32_t rovex_WriteDefault(rovex_tag *tag, int32_t jh, double cardno, const char *data,
                                     int32_t closecard);
/* 21 */
ROVEX_API int32_t rovex_WriteDefaultHan(rovex_tag *tag, int32_t jh, double cardno, const char *data,
                                        int32_t closecard);
/* 22 */
ROVEX_API int32_t rovex_WriteSpecifyWithoutPassHan(rovex_tag *tag, int32_t jh, double cardnodec,
                                                   int32_t block, int32_t ab, const char *data,
                                                   int32_t closeorno);
/* 23 */
ROVEX_API int32_t rovex_WriteSpecifyWithPassHan(rovex_tag *tag, int32_t jh, double cardnodec,
                                                int32_t block, const char *pass, int32_t ab,
                                                const char *data, int32_t closeorno);
/* 24 */
ROVEX_API int32_t rovex_ReadSpecifyWithPassHan(rovex_tag *tag, int32_t jh, int32_t block,
                                               const char *pass, int32_t ab, int32_t closeorno,
                                               char **data, char **cardnohex, char **cardnodec);
/* 25 */
ROVEX_API int32_t rovex_ReadSpecifyWithoutPassHan(rovex_tag *tag, int32_t jh, int32_t block,
                                                  int32_t ab, int32_t closeorno, char **cardnohex,
                                                  char **cardnodec, char **rdata);
/* 26 */
ROVEX_API int32_t rovex_ReadDefaultHan(rovex_tag *tag, int32_t jh, int32_t closecard, char **data,
                                       char **cardnohex, char **cardnodec);

#ifdef __cplusplus
}
#endif

#endif /* ROVEX_H */
