// What the access form's modes share while the user tries to get in: the e-mail typed,
// the send of a code to it, the submit, the failure or notice they leave, and the wait
// before the next code or sign-in. The form keeps it above its tabs, so the address and
// a wait hold on every tab.
import { useEffect, useState } from 'preact/hooks';
import { sendCustomerEmailCode } from './api';
import { isQqEmail, newUuid, normalizeEmail, trimWhite } from './checks';
import { CustomerApiError, messageOf } from './errors';
import { getDeviceId } from './store';
import type { CommandResult } from './types';

const EMAIL_RULE = '请填写完整的 QQ 邮箱，支持英文别名。';
const FALLBACK = '操作失败，请稍后重试。';
// The wait before the next code when the answer names none.
const RESEND_SECONDS = 60;
// Validity of a sent code when the answer names none.
const CODE_VALID_SECONDS = 300;
const CLOCK_TICK_MS = 1000;

// Thrown by the form's own checks; shown like any failure of the page.
export function check(message: string): CustomerApiError {
  return new CustomerApiError(message);
}

function checkedEmailOf(input: string): string {
  const email = normalizeEmail(input);
  if (!isQqEmail(email)) throw check(EMAIL_RULE);
  return email;
}

// Validity in seconds as the notice names it: the answer's number, else the default.
function validitySeconds(value: unknown): number | string {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && /^[0-9]+$/.test(value)) return value;
  return CODE_VALID_SECONDS;
}

// Whom a code is sent for: the signed-in account, or the card being activated.
export type CodeFor = { accountId: string } | { cardCode: string };

// The request a mode sends once its inputs passed its checks.
export type AccessRequest = (id: string, deviceId: string) => Promise<CommandResult>;

export interface SubmitSteps {
  // Checks the inputs (throwing the failure to show) and names the request.
  prepare: () => AccessRequest;
  // Empties every input, after a success.
  clearInputs: () => void;
  // Empties the password, its confirmation and the code, after every submit.
  clearSecrets: () => void;
  // The relay answered that this account needs its e-mail and password.
  onCredentialsRequired?: () => void;
}

export interface AccessAttempt {
  email: string;
  setEmail: (email: string) => void;
  // The address as the relay takes it; throws the failure to show when it is no QQ address.
  checkedEmail: () => string;
  submitting: boolean;
  sending: boolean;
  busy: boolean;
  secondsLeft: number;
  error: string;
  notice: string;
  setNotice: (notice: string) => void;
  clearMessages: () => void;
  sendCode: (codeFor: CodeFor) => Promise<void>;
  submit: (event: Event, steps: SubmitSteps) => Promise<void>;
}

// What the form hands each of its modes.
export interface AccessModeProps {
  attempt: AccessAttempt;
  accountId?: string;
  baseUrl: string;
  onCancel?: () => void;
}

export function useAccessAttempt(
  accountId: string | undefined,
  baseUrl: string,
  onSuccess: (accountId: string, expiresAt: string | null) => void,
): AccessAttempt {
  const [email, setEmail] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [sending, setSending] = useState(false);
  const [resendAt, setResendAt] = useState(0);
  const [clock, setClock] = useState(() => Date.now());
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  useEffect(() => {
    const timer = setInterval(() => setClock(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(timer);
  }, []);

  const busy = submitting || sending;
  const secondsLeft = Math.max(0, Math.ceil((resendAt - clock) / 1000));

  // The clock is read again with the new resend time, so the count starts at the full wait.
  function waitFor(seconds: number) {
    const now = Date.now();
    setResendAt(now + seconds * 1000);
    setClock(now);
  }

  function clearMessages() {
    setError('');
    setNotice('');
  }

  function showFailure(failure: unknown, onCredentialsRequired?: () => void) {
    setError(messageOf(failure, FALLBACK));
    if (!(failure instanceof CustomerApiError)) return;
    if (failure.reason === 'CREDENTIALS_REQUIRED') onCredentialsRequired?.();
    if (typeof failure.retryAfter === 'number' && failure.retryAfter > 0) waitFor(failure.retryAfter);
  }

  async function sendCode(codeFor: CodeFor) {
    if (busy) return;
    setSending(true);
    clearMessages();
    try {
      const checked = checkedEmailOf(email);
      const result =
        'accountId' in codeFor
          ? await sendCustomerEmailCode({ baseUrl, email: checked, accountId: codeFor.accountId })
          : await sendCustomerEmailCode({ baseUrl, email: checked, code: trimWhite(codeFor.cardCode), deviceId: await getDeviceId() });
      waitFor(typeof result.retryAfter === 'number' ? result.retryAfter : RESEND_SECONDS);
      setNotice(`验证码已发送，有效期 ${validitySeconds(result.expiresIn)} 秒。重发后旧验证码失效。`);
    } catch (failure) {
      showFailure(failure);
    } finally {
      setSending(false);
    }
  }

  async function submit(event: Event, steps: SubmitSteps) {
    event.preventDefault();
    if (busy) return;
    setSubmitting(true);
    clearMessages();
    try {
      const request = steps.prepare();
      const id = accountId ?? newUuid();
      const result = await request(id, await getDeviceId());
      steps.clearInputs();
      onSuccess(id, typeof result.expiresAt === 'string' ? result.expiresAt : null);
    } catch (failure) {
      showFailure(failure, steps.onCredentialsRequired);
    } finally {
      setSubmitting(false);
      steps.clearSecrets();
    }
  }

  const checkedEmail = () => checkedEmailOf(email);

  return { email, setEmail, checkedEmail, submitting, sending, busy, secondsLeft, error, notice, setNotice, clearMessages, sendCode, submit };
}
