// Small crafted JPEG and PNG files and their parts. Table contents and CRCs
// do not matter to the scanners; only the structure does.
#ifndef VANTELLE_TESTS_SAMPLEIMAGES_H
#define VANTELLE_TESTS_SAMPLEIMAGES_H

#include "bytes.h"

namespace {

// JPEG parts.
[[maybe_unused]] const Bytes SOI = hex("ffd8");
[[maybe_unused]] const Bytes EOI = hex("ffd9");
[[maybe_unused]] const Bytes DQT = seg(0xDB, hex("00 10 20 30"));
[[maybe_unused]] const Bytes SOF0 = seg(0xC0, hex("08 0001 0001 01 01 11 00"));
[[maybe_unused]] const Bytes DHT = seg(0xC4, hex("00 00 01 02"));
[[maybe_unused]] const Bytes SOS = seg(0xDA, hex("01 01 00 00 3f 00"));
[[maybe_unused]] const Bytes ECS = hex("a5 5a ff00 13 ff00 7e"); // entropy-coded data with stuffed bytes
[[maybe_unused]] const Bytes BODY = DQT + SOF0 + DHT + SOS + ECS;

[[maybe_unused]] const Bytes APP0_JFIF = seg(0xE0, lit("JFIF\0\x01\x02\0\0\x01\0\x01\0\0"));
[[maybe_unused]] const Bytes APP1_EXIF = seg(0xE1, lit("Exif\0\0MM\0*\0\0\0\x08"));
[[maybe_unused]] const Bytes APP1_XMP = seg(0xE1, lit("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"));
[[maybe_unused]] const Bytes APP2_ICC = seg(0xE2, lit("ICC_PROFILE\0\x01\x01") + "profile");
[[maybe_unused]] const Bytes APP14_ADOBE = seg(0xEE, lit("Adobe\0\x64\0\0\0\0\x01"));
[[maybe_unused]] const Bytes COM = seg(0xFE, "written by a camera");
[[maybe_unused]] const Bytes SOF55 = seg(0xF7, hex("08 0001 0001 01 01 11 00")); // JPEG-LS frame header
[[maybe_unused]] const Bytes LSE = seg(0xF8, hex("01 00ff"));                     // JPEG-LS parameters

// PNG parts.
[[maybe_unused]] const Bytes PNG_SIG = hex("89504e470d0a1a0a");
[[maybe_unused]] const Bytes IHDR = chunk("IHDR", hex("00000001 00000001 08 06 00 00 00"));
[[maybe_unused]] const Bytes IDAT = chunk("IDAT", hex("789c6300010000050001"));
[[maybe_unused]] const Bytes IEND = chunk("IEND");

// A JPEG with JFIF, Exif, a comment and text behind its EOI, and what
// cleaning makes of it.
[[maybe_unused]] const Bytes CleanJpeg = SOI + BODY + hex("ffd0 12") + EOI;
[[maybe_unused]] const Bytes DirtyJpeg = SOI + APP0_JFIF + seg(0xE1, lit("Exif\0\0GPS 52N 13E")) + COM + BODY
    + hex("ffd0 12") + EOI + "appended secret";

// A PNG with an author's name in a text chunk, and what cleaning makes of it.
[[maybe_unused]] const Bytes CleanPng = PNG_SIG + IHDR + IDAT + IEND;
[[maybe_unused]] const Bytes DirtyPng = PNG_SIG + IHDR + chunk("tEXt", lit("Author\0Alice")) + IDAT + IEND;

} // namespace

#endif
