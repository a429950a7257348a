"""Application build mixins."""
