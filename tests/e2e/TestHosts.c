#include <stdlib.h>

/* The test build of the program reaches the service that the test started; nothing else reads
   this variable. */
const char* VostrelTestServiceHost(void) {
    const char* host = getenv("VOSTREL_E2E_SERVICE");
    return host && *host ? host : "127.0.0.1:9";
}

/* The public key of the update signatures that the test made; empty: no update check. */
const char* VostrelTestUpdateKey(void) {
    const char* key = getenv("VOSTREL_E2E_UPDATE_KEY");
    return key ? key : "";
}
