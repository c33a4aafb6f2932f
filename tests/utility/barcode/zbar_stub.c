/* SPDX-License-Identifier: MIT */
/* A stand-in decoder library that has all but one of the entry points the barcode reader binds
 * (zbar_get_symbol_name is missing), to show that an incomplete library is refused. */
#include <stddef.h>

#define STUB __attribute__((visibility("default")))

STUB void* zbar_image_scanner_create(void) { return NULL; }
STUB int zbar_image_scanner_set_config(void* s, int a, int b, int c) { (void)s; (void)a; (void)b; (void)c; return 0; }
STUB void* zbar_image_create(void) { return NULL; }
STUB void zbar_image_set_format(void* i, unsigned long f) { (void)i; (void)f; }
STUB void zbar_image_set_size(void* i, unsigned w, unsigned h) { (void)i; (void)w; (void)h; }
STUB void zbar_image_set_data(void* i, const void* d, unsigned long n, void* c) { (void)i; (void)d; (void)n; (void)c; }
STUB int zbar_scan_image(void* s, void* i) { (void)s; (void)i; return 0; }
STUB const void* zbar_image_first_symbol(const void* i) { (void)i; return NULL; }
STUB const void* zbar_symbol_next(const void* s) { (void)s; return NULL; }
STUB int zbar_symbol_get_type(const void* s) { (void)s; return 0; }
STUB const char* zbar_symbol_get_data(const void* s) { (void)s; return ""; }
STUB unsigned zbar_symbol_get_data_length(const void* s) { (void)s; return 0; }
STUB void zbar_image_scanner_destroy(void* s) { (void)s; }
STUB void zbar_image_destroy(void* i) { (void)i; }
STUB unsigned zbar_symbol_get_loc_size(const void* s) { (void)s; return 0; }
STUB int zbar_symbol_get_loc_x(const void* s, unsigned i) { (void)s; (void)i; return 0; }
STUB int zbar_symbol_get_loc_y(const void* s, unsigned i) { (void)s; (void)i; return 0; }
