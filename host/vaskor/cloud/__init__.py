"""Cloud service client."""
