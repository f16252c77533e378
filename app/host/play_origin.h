#pragma once
// Where a play request came from; guards and features may treat them differently.
namespace zelvo::host {

enum class PlayOrigin {
    List,       // a row of the channel list or favourites
    Catalog,    // a film or an episode of the catalogue
    LocalFile,  // a file the user opened
    Feature,    // zapping, history, guide, remote, scheduler...
    Resume,     // the last channel at start-up
    Suite,      // the feature suite's play path (its dialogs, reconnects, resumes)
    Pip,        // the picture-in-picture: its start, and a swap onto the main screen
    Multiview,  // a cell of the multiview window
};

}  // namespace zelvo::host
