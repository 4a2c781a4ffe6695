// Anchor of the platform library; the layers add their own sources.
