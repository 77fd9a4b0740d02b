// The page's one error type for failed commands and its own input checks.

export interface FailureFields {
  status?: number;
  reason?: string;
  retryAfter?: number;
  code?: number;
}

// A failure ready to show: the message is always one of the page's fixed sentences;
// the other fields carry what the failed answer said.
export class CustomerApiError extends Error {
  readonly status?: number;
  readonly reason?: string;
  readonly retryAfter?: number;
  readonly code?: number;

  constructor(message: string, fields: FailureFields = {}) {
    super(message);
    this.name = 'CustomerApiError';
    if (fields.status !== undefined) this.status = fields.status;
    if (fields.reason !== undefined) this.reason = fields.reason;
    if (fields.retryAfter !== undefined) this.retryAfter = fields.retryAfter;
    if (fields.code !== undefined) this.code = fields.code;
  }
}

// The text a view shows for a failure: the page's own message, else the view's
// fallback. A bare rejection text of the shell, or any other thrown value, is never
// shown as it is.
export function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof CustomerApiError ? failure.message : fallback;
}
