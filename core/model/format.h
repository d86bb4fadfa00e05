// The formats the core cleans (photos, and the movies phones make), told
// apart by content alone.
#ifndef VANTELLE_FORMAT_H
#define VANTELLE_FORMAT_H


namespace vantelle {

enum class Format { Unknown, Jpeg, Png, Webp, Gif, Heif, Movie };

} // namespace vantelle

#endif
