// On-disk layout of the FLAC stream format (RFC 9639): markers, metadata
// block types, frame header codes and the limits a decoder checks fields
// against before they size anything.
#pragma once

#include <array>
#include <cstdint>

namespace aurivo::flac {

inline constexpr std::array<uint8_t, 4> kStreamMarker = {'f', 'L', 'a', 'C'};
inline constexpr std::array<uint8_t, 3> kId3Marker = {'I', 'D', '3'};
inline constexpr int kId3HeaderBytes = 10;            // "ID3", version (2), flags (1), size (4)
inline constexpr uint8_t kId3FooterFlag = 0x10;        // a 10-byte footer follows the tag
inline constexpr int kMaxId3Tags = 16;                 // stacked tags skipped before giving up

// Metadata block header (RFC 9639 section 8.1).
inline constexpr int kMetadataHeaderBytes = 4;
inline constexpr uint8_t kLastBlockFlag = 0x80;
inline constexpr uint8_t kBlockTypeMask = 0x7F;

enum class LMetadataType : uint8_t {
  kStreamInfo = 0,
  kPadding = 1,
  kApplication = 2,
  kSeekTable = 3,
  kVorbisComment = 4,
  kCueSheet = 5,
  kPicture = 6,
  kForbidden = 127,
};

inline constexpr uint32_t kStreamInfoBytes = 34;
inline constexpr uint32_t kSeekPointBytes = 18;
inline constexpr uint64_t kPlaceholderSeekPoint = ~uint64_t{0};

// Frame header (RFC 9639 section 9.1).
inline constexpr uint8_t kSyncByte0 = 0xFF;
inline constexpr uint8_t kSyncByte1 = 0xF8;            // 0xF8 fixed, 0xF9 variable block size
inline constexpr uint8_t kSyncByte1Mask = 0xFE;
inline constexpr uint8_t kVariableBlockSizeBit = 0x01;
inline constexpr int kMaxFrameHeaderBytes = 16;        // sync .. CRC-8 with every optional field

enum class LChannelAssignment : uint8_t {
  kIndependent = 0,  // codes 0-7: 1-8 channels coded separately
  kLeftSide = 8,
  kSideRight = 9,
  kMidSide = 10,
};

// Subframe header types (RFC 9639 section 9.2.1), as 6-bit codes.
inline constexpr uint8_t kSubframeConstant = 0x00;
inline constexpr uint8_t kSubframeVerbatim = 0x01;
inline constexpr uint8_t kSubframeFixedFirst = 0x08;   // 001xxx, order xxx 0-4
inline constexpr uint8_t kSubframeFixedLast = 0x0C;
inline constexpr uint8_t kSubframeLpcFirst = 0x20;     // 1xxxxx, order xxxxx + 1

// Residual coding (RFC 9639 section 9.2.7).
inline constexpr uint8_t kResidualRice4 = 0;
inline constexpr uint8_t kResidualRice5 = 1;
inline constexpr uint32_t kRice4Escape = 15;
inline constexpr uint32_t kRice5Escape = 31;

// Limits.
inline constexpr int kMaxChannels = 8;
inline constexpr int kMinBitsPerSample = 4;
inline constexpr int kMaxBitsPerSample = 32;
inline constexpr int kMaxFixedOrder = 4;
inline constexpr int kMaxLpcOrder = 32;
inline constexpr uint32_t kMaxBlockSize = 65535;
inline constexpr uint32_t kMinValidBlockSize = 16;

// CRC polynomials: CRC-8 x^8+x^2+x+1 over the frame header, CRC-16
// x^16+x^15+x^2+1 over the whole frame, both with a zero start value.
inline constexpr uint8_t kCrc8Polynomial = 0x07;
inline constexpr uint16_t kCrc16Polynomial = 0x8005;

}  // namespace aurivo::flac
