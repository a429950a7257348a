"""Cloud service actions."""
