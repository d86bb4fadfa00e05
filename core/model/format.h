// The image formats the core cleans, told apart by content alone.
#ifndef VANTELLE_FORMAT_H
#define VANTELLE_FORMAT_H


namespace vantelle {

enum class Format { Unknown, Jpeg, Png, Webp, Gif, Heif };

} // namespace vantelle

#endif
