"""The local stand-in for the maker's web service (development and tests only)."""
