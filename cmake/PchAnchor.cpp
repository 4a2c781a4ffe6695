// Compiled only to make the precompiled headers that the targets share.
