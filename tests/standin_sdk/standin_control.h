/*
 * standin_control.h -- the test face of the stand-in platform library: what
 * each call answers, and a record of every call the library received,
 * including calls of methods the module must never reach.
 *
 * Calls are named as the stand-in SDK header names them: the flat functions
 * ("SteamAPI_Init", "SteamUser", ...) and the methods ("GetAchievement",
 * "GetStat", ...; the two overloads of a name share it).
 */
#ifndef STANDIN_CONTROL_H
#define STANDIN_CONTROL_H

#include <stdint.h>

#if defined(_WIN32) && defined(STANDIN_PLATFORM_BUILDING)
#define STANDIN_CONTROL_API __declspec(dllexport)
#elif defined(STANDIN_PLATFORM_BUILDING)
#define STANDIN_CONTROL_API __attribute__((visibility("default")))
#else
#define STANDIN_CONTROL_API
#endif
#if defined(_WIN32)
#define STANDIN_CONTROL_CALL __cdecl
#else
#define STANDIN_CONTROL_CALL
#endif

/* What GetUserDataFolder writes, cut short at the capacity it is given. */
#define STANDIN_USER_DATA_FOLDER "C:\\StandIn\\userdata\\4242"

#ifdef __cplusplus
extern "C" {
#endif

/* One call, as it arrived. */
typedef struct StandInCall {
    int64_t args[3];  /* pointers as their address, integers sign-extended */
    int64_t result;   /* what it answered: an accessor's interface as its address; 0 for none */
    const char *name; /* static text inside the stand-in */
    const void *self; /* the interface a method ran on; null for a flat function */
    int32_t arg_count;
} StandInCall;

/* Empties the record and makes every call answer 0 (false) again. */
STANDIN_CONTROL_API void STANDIN_CONTROL_CALL StandIn_Reset(void);
/* From now on the named call answers result (booleans: 0 or 1). Accessors
 * always answer their interface. Answers 0 for a name it does not know. */
STANDIN_CONTROL_API int32_t STANDIN_CONTROL_CALL StandIn_Answer(const char *call, int64_t result);
/* How many calls arrived, and the one at index (oldest first); the record
 * keeps the first 64. StandIn_GetCall answers 0 when there is no such call. */
STANDIN_CONTROL_API int32_t STANDIN_CONTROL_CALL StandIn_CallCount(void);
STANDIN_CONTROL_API int32_t STANDIN_CONTROL_CALL StandIn_GetCall(int32_t index, StandInCall *out);

typedef void(STANDIN_CONTROL_CALL *StandIn_ResetFn)(void);
typedef int32_t(STANDIN_CONTROL_CALL *StandIn_AnswerFn)(const char *call, int64_t result);
typedef int32_t(STANDIN_CONTROL_CALL *StandIn_CallCountFn)(void);
typedef int32_t(STANDIN_CONTROL_CALL *StandIn_GetCallFn)(int32_t index, StandInCall *out);

#ifdef __cplusplus
}
#endif

#endif
