#ifndef VANTELLE_XPATH_H
#define VANTELLE_XPATH_H

#include <QJsonObject>
#include <QString>

// The user's options: one record per process, kept in "./Quillfade.cfg".
// Each field bears the name of its key in that file. Readers use the fields
// in place through XPath::instance().
class XPath
{
public:
    static XPath *instance();
    static void destroyInstance();

    XPath() = default;
    virtual ~XPath() = default;

    // 0 when the file was read (the record then holds its values, absent or
    // mistyped keys giving false, 0 or ""), -1 when it was not (the record is
    // unchanged). Never shows or logs anything.
    int load(const QString &fileName);
    // 0 when the file was replaced by the record's text, -1 when it was not
    // (the old file, if any, stays as it was).
    int save(const QString &fileName) const;

    virtual void readJson(const QJsonObject &json);
    virtual void writeJson(QJsonObject &json) const;

    // Backslashes become slashes in both paths.
    void normalizePaths();

    QString TopPath;
    QString FilterText;
    bool LimitDepth = false;
    int PathDepth = 0;
    bool Overwrite = false;
    bool NewFile = true;
    QString NewPath;
    bool ReserveAttribute = true;
    bool ReserveWriteTime = true;
    bool ReserveCreationTime = true;
    // What the core may keep of the picture's own metadata.
    bool ReserveOrientation = false;
    bool ReserveColorProfile = false;
    bool ReserveHdr = false;
    bool ReserveDate = false;
    bool ReserveCredit = false;
    bool ReserveMotion = false;
    bool TopHint = false;

private:
    XPath(const XPath &) = delete;
    XPath &operator=(const XPath &) = delete;
};

// The settings file's name, relative to the working directory at the moment
// it is read or written.
inline const char SettingsFileName[] = "./Quillfade.cfg";

#endif
