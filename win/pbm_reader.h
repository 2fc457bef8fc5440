/*
 * The PBM reader of the C programs (the Windows report): P4 (binary) and P1 (plain) files into
 * the library's packed rows. The same format rules as the C++ reader of the tool and the tests
 * (tools/pbm.cpp): the magic number, then width and height as decimal numbers, separated by
 * whitespace (space, tab, newline, carriage return, vertical tab, form feed) and comments ('#'
 * to the end of the line); in P4 one whitespace byte then the raster, ceil(width / 8) bytes a
 * row, the most significant bit leftmost, 1 = ink; in P1 one '0' or '1' a pixel, whitespace
 * and comments between them allowed. A width or height of 0, more than 2^32 pixels, or a
 * raster shorter than the header says is refused. C89, no dependency beyond the C library.
 */
#ifndef INKLAYOUT_PBM_READER_H
#define INKLAYOUT_PBM_READER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct PbmPage {
  int32_t width, height, bytesPerRow;
  uint8_t* bits;        /* height rows of bytesPerRow bytes */
  const uint8_t** rows; /* height pointers into bits */
} PbmPage;

static int PbmIsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

static size_t PbmSkip(const uint8_t* data, size_t size, size_t pos) {
  while (pos < size) {
    if (data[pos] == '#') {
      while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
    } else if (PbmIsSpace(data[pos])) {
      ++pos;
    } else {
      break;
    }
  }
  return pos;
}

static int PbmNumber(const uint8_t* data, size_t size, size_t* pos, int64_t* value) {
  *pos = PbmSkip(data, size, *pos);
  if (*pos >= size || data[*pos] < '0' || data[*pos] > '9') return 0;
  *value = 0;
  while (*pos < size && data[*pos] >= '0' && data[*pos] <= '9') {
    *value = *value * 10 + (data[*pos] - '0');
    if (*value > INT32_MAX) return 0;
    ++*pos;
  }
  return 1;
}

/* Frees what a successful parse allocated; the page is then empty. */
static void PbmFree(PbmPage* page) {
  free(page->bits);
  free((void*)page->rows);
  memset(page, 0, sizeof *page);
}

/* Parses a PBM held in memory. Returns 1 with the page filled (free it with PbmFree), or 0
 * with nothing allocated. */
static int PbmParse(const uint8_t* data, size_t size, PbmPage* page) {
  int64_t width = 0, height = 0, bytesPerRow, x, y;
  size_t pos = 2, needed;
  int plain;
  memset(page, 0, sizeof *page);
  if (size < 2 || data[0] != 'P' || (data[1] != '4' && data[1] != '1')) return 0;
  plain = data[1] == '1';
  if (!PbmNumber(data, size, &pos, &width) || !PbmNumber(data, size, &pos, &height)) return 0;
  if (width <= 0 || height <= 0 || width * height > ((int64_t)1 << 32)) return 0;
  bytesPerRow = (width + 7) / 8;
  needed = (size_t)bytesPerRow * (size_t)height;
  if (!plain) {
    if (pos >= size) return 0;
    ++pos;
    if (size - pos < needed) return 0;
  } else if ((uint64_t)(width * height) > size) {
    return 0;
  }
  page->bits = (uint8_t*)calloc(needed, 1);
  page->rows = (const uint8_t**)malloc(sizeof(uint8_t*) * (size_t)height);
  if (page->bits == NULL || page->rows == NULL) {
    PbmFree(page);
    return 0;
  }
  page->width = (int32_t)width;
  page->height = (int32_t)height;
  page->bytesPerRow = (int32_t)bytesPerRow;
  if (!plain) {
    memcpy(page->bits, data + pos, needed);
  } else {
    for (y = 0; y < height; ++y) {
      for (x = 0; x < width; ++x) {
        pos = PbmSkip(data, size, pos);
        if (pos >= size || (data[pos] != '0' && data[pos] != '1')) {
          PbmFree(page);
          return 0;
        }
        if (data[pos++] == '1') page->bits[(size_t)(y * bytesPerRow + x / 8)] |= (uint8_t)(0x80u >> (x % 8));
      }
    }
  }
  for (y = 0; y < height; ++y) page->rows[y] = page->bits + (size_t)y * (size_t)bytesPerRow;
  return 1;
}

/* Reads and parses a PBM file; 0 when it cannot be read or is not a PBM. */
static int PbmRead(const char* path, PbmPage* page) {
  FILE* f = fopen(path, "rb");
  uint8_t* data = NULL;
  size_t size = 0, capacity = 0, got;
  int ok;
  memset(page, 0, sizeof *page);
  if (f == NULL) return 0;
  for (;;) {
    if (size == capacity) {
      uint8_t* grown = (uint8_t*)realloc(data, capacity = capacity ? capacity * 2 : 65536);
      if (grown == NULL) {
        free(data);
        fclose(f);
        return 0;
      }
      data = grown;
    }
    got = fread(data + size, 1, capacity - size, f);
    if (got == 0) break;
    size += got;
  }
  ok = !ferror(f) && PbmParse(data, size, page);
  fclose(f);
  free(data);
  return ok;
}

#endif /* INKLAYOUT_PBM_READER_H */
