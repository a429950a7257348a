"""Framework settings and path constants."""
