/*
 * Copies the settings record into fresh cleaning options: the picture choices for either target,
 * then, unless the clean is in place, the folders and the attribute and time choices.
 */
#include "cleansettings.h"

#include "nativepath.h"
#include "xpath.h"

vantelle::CleanOptions cleanOptionsOf(const XPath &settings, CleanTarget target)
{
    vantelle::CleanOptions options;
    options.choices.keepOrientation = settings.ReserveOrientation;
    options.choices.keepColour = settings.ReserveColorProfile;
    options.choices.keepHdr = settings.ReserveHdr;
    options.choices.keepDate = settings.ReserveDate;
    options.choices.keepCredit = settings.ReserveCredit;
    options.choices.keepMotion = settings.ReserveMotion;
    // Returning here leaves both roots, replaceExisting and the three keep flags below at
    // CleanOptions' own defaults, whatever the record says.
    if (target == CleanTarget::InPlace)
        return options;
    if (settings.NewFile) {
        options.outputRoot = toNativePath(settings.NewPath);
        options.searchRoot = toNativePath(settings.TopPath);
        options.replaceExisting = settings.Overwrite;
    }
    options.keepAttributes = settings.ReserveAttribute;
    options.keepWriteTime = settings.ReserveWriteTime;
    options.keepCreationTime = settings.ReserveCreationTime;
    return options;
}
