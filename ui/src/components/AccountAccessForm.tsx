// The one form through which the page gets, renews or binds a session in the core:
// activation by card code, sign-in by e-mail, restore by the original card code, and
// e-mail binding. The host makes or changes the account record on success.
import { useEffect, useState } from 'preact/hooks';
import { activateCustomer, customerAuth, sendCustomerEmailCode } from '../api';
import { isQqEmail, isSixDigitCode, isValidNewPassword, newUuid, normalizeEmail, trimWhite } from '../checks';
import { DEFAULT_BASE_URL, QQ_MAIL_DOMAIN } from '../config';
import { CustomerApiError, messageOf } from '../errors';
import { getDeviceId } from '../store';
import type { CommandResult } from '../types';

export type AccessMode = 'activate' | 'login' | 'restore' | 'bind';

export interface AccountAccessFormProps {
  accountId?: string;
  baseUrl?: string;
  binding?: boolean;
  onSuccess: (accountId: string, expiresAt: string | null) => void;
  onCancel?: () => void;
}

const TAB_TEXT: Record<Exclude<AccessMode, 'bind'>, string> = {
  activate: '卡密激活',
  login: '已有账号登录',
  restore: '原卡密重新登录',
};

const SUBMIT_TEXT: Record<AccessMode, string> = {
  activate: '验证并激活',
  login: '登录',
  restore: '登录',
  bind: '验证并绑定邮箱',
};

const EMAIL_RULE = '请填写完整的 QQ 邮箱，支持英文别名。';
const FALLBACK = '操作失败，请稍后重试。';

// Thrown by the form's own checks; shown like any failure of the page.
function check(message: string): CustomerApiError {
  return new CustomerApiError(message);
}

function checkedEmail(input: string): string {
  const email = normalizeEmail(input);
  if (!isQqEmail(email)) throw check(EMAIL_RULE);
  return email;
}

// Validity in seconds as the notice names it: the answer's number, else 300.
function validitySeconds(value: unknown): number | string {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && /^[0-9]+$/.test(value)) return value;
  return 300;
}

export function AccountAccessForm({
  accountId,
  baseUrl = DEFAULT_BASE_URL,
  binding = false,
  onSuccess,
  onCancel,
}: AccountAccessFormProps) {
  const [mode, setMode] = useState<AccessMode>(binding ? 'bind' : accountId ? 'login' : 'activate');
  const [cardCode, setCardCode] = useState('');
  const [emailInput, setEmailInput] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [verifyCode, setVerifyCode] = useState('');
  const [emailBound, setEmailBound] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [sending, setSending] = useState(false);
  const [resendAt, setResendAt] = useState(0);
  const [clock, setClock] = useState(() => Date.now());
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  useEffect(() => {
    const timer = setInterval(() => setClock(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);

  const busy = submitting || sending;
  const needsCode = mode === 'activate' || mode === 'bind';
  const needsEmail = mode !== 'restore' || emailBound;
  const waitsForResend = mode === 'login' || mode === 'restore';
  const secondsLeft = Math.max(0, Math.ceil((resendAt - clock) / 1000));
  const tabs = (accountId ? ['login', 'restore'] : ['activate', 'login', 'restore']) as Exclude<AccessMode, 'bind'>[];

  // The clock is read again with the new resend time, so the count starts at the full wait.
  function waitFor(seconds: number) {
    const now = Date.now();
    setResendAt(now + seconds * 1000);
    setClock(now);
  }

  function clearInputs() {
    setCardCode('');
    setPassword('');
    setConfirmation('');
    setVerifyCode('');
  }

  function showFailure(failure: unknown) {
    setError(messageOf(failure, FALLBACK));
    if (!(failure instanceof CustomerApiError)) return;
    if (failure.reason === 'CREDENTIALS_REQUIRED') setEmailBound(true);
    if (typeof failure.retryAfter === 'number' && failure.retryAfter > 0) waitFor(failure.retryAfter);
  }

  function changeTab(next: AccessMode) {
    setMode(next);
    clearInputs();
    setError('');
    setNotice('');
    setEmailBound(false);
  }

  async function sendCode() {
    if (busy) return;
    setSending(true);
    setError('');
    setNotice('');
    try {
      const email = checkedEmail(emailInput);
      const result = binding
        ? await sendCustomerEmailCode({ baseUrl, email, accountId: accountId ?? '' })
        : await sendCustomerEmailCode({ baseUrl, email, code: trimWhite(cardCode), deviceId: await getDeviceId() });
      waitFor(typeof result.retryAfter === 'number' ? result.retryAfter : 60);
      setNotice(`验证码已发送，有效期 ${validitySeconds(result.expiresIn)} 秒。重发后旧验证码失效。`);
    } catch (failure) {
      showFailure(failure);
    } finally {
      setSending(false);
    }
  }

  async function submit(event: Event) {
    event.preventDefault();
    if (busy) return;
    setSubmitting(true);
    setError('');
    setNotice('');
    try {
      const email = needsEmail ? checkedEmail(emailInput) : undefined;
      if (needsCode) {
        if (!isValidNewPassword(password)) throw check('新密码至少 8 个字符，最多 72 个 UTF-8 字节。');
        if (confirmation !== password) throw check('两次输入的密码不一致。');
        if (!isSixDigitCode(verifyCode)) throw check('请输入 6 位数字验证码。');
      }
      const id = accountId ?? newUuid();
      const deviceId = await getDeviceId();
      let result: CommandResult;
      if (mode === 'activate' || mode === 'restore') {
        result = await activateCustomer(baseUrl, cardCode, deviceId, id, accountId ? [accountId] : [], {
          email,
          password: needsEmail ? password : undefined,
          verifyCode: needsCode ? verifyCode : undefined,
        });
      } else {
        result = await customerAuth({
          baseUrl,
          accountId: id,
          deviceId,
          email: email ?? '',
          password,
          bind: mode === 'bind',
          verifyCode: mode === 'bind' ? verifyCode : undefined,
        });
      }
      clearInputs();
      onSuccess(id, typeof result.expiresAt === 'string' ? result.expiresAt : null);
    } catch (failure) {
      showFailure(failure);
    } finally {
      setSubmitting(false);
      setPassword('');
      setConfirmation('');
      setVerifyCode('');
    }
  }

  const sendLabel = sending ? '正在发送' : secondsLeft > 0 ? `${secondsLeft} 秒后重发` : '发送验证码';

  return (
    <section class="account-access">
      {mode !== 'bind' && (
        <nav class="access-tabs" aria-label="账号入口">
          {tabs.map((tab) => (
            <button key={tab} type="button" aria-pressed={tab === mode} disabled={busy} onClick={() => changeTab(tab)}>
              {TAB_TEXT[tab]}
            </button>
          ))}
        </nav>
      )}
      {mode === 'bind' && (
        <p class="intro">
          绑定为可选操作。绑定后需使用邮箱和本站密码重新登录，原卡密将不能免密码恢复。余额、订阅和设备绑定保持不变。
        </p>
      )}
      {mode === 'restore' && <p class="intro">未补绑老账号可仅用原卡密恢复。已绑定账号还需验证邮箱和本站密码。</p>}
      <form onSubmit={submit}>
        <fieldset disabled={busy}>
          {(mode === 'activate' || mode === 'restore') && (
            <label>
              卡密
              <input
                type="password"
                autocomplete="off"
                required
                maxLength={64}
                value={cardCode}
                onInput={(event) => setCardCode(event.currentTarget.value)}
              />
            </label>
          )}
          {mode === 'restore' && (
            <label class="access-check">
              <input
                type="checkbox"
                checked={emailBound}
                onChange={(event) => setEmailBound(event.currentTarget.checked)}
              />
              我已绑定 QQ 邮箱
            </label>
          )}
          {needsEmail && (
            <label>
              QQ 邮箱
              <input
                type="email"
                placeholder={`完整邮箱，例如 name@${QQ_MAIL_DOMAIN}`}
                autocomplete="username"
                required
                value={emailInput}
                onInput={(event) => setEmailInput(event.currentTarget.value)}
              />
            </label>
          )}
          {needsCode && (
            <>
              <button
                type="button"
                disabled={busy || secondsLeft > 0 || (!binding && trimWhite(cardCode) === '')}
                onClick={sendCode}
              >
                {sendLabel}
              </button>
              <label>
                邮箱验证码
                <input
                  type="text"
                  inputMode="numeric"
                  autocomplete="one-time-code"
                  maxLength={6}
                  required
                  value={verifyCode}
                  onInput={(event) => setVerifyCode(event.currentTarget.value)}
                />
              </label>
            </>
          )}
          {needsEmail && (
            <>
              <label>
                本站密码
                <input
                  type="password"
                  autocomplete={needsCode ? 'new-password' : 'current-password'}
                  required
                  value={password}
                  onInput={(event) => setPassword(event.currentTarget.value)}
                />
              </label>
              <p class="diagnostic">这是本站登录密码，不是 QQ 邮箱密码或 SMTP 授权码。</p>
            </>
          )}
          {needsCode && (
            <label>
              确认密码
              <input
                type="password"
                autocomplete="new-password"
                required
                value={confirmation}
                onInput={(event) => setConfirmation(event.currentTarget.value)}
              />
            </label>
          )}
        </fieldset>
        {error && (
          <p class="form-error" role="alert">
            {error}
          </p>
        )}
        {notice && (
          <p class="form-success" role="status">
            {notice}
          </p>
        )}
        <button type="submit" class="primary" disabled={busy || (waitsForResend && secondsLeft > 0)}>
          {submitting ? '正在处理…' : SUBMIT_TEXT[mode]}
        </button>
        {onCancel && (
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              clearInputs();
              onCancel();
            }}
          >
            取消
          </button>
        )}
        {waitsForResend && (
          <button
            type="button"
            disabled={busy}
            onClick={() => setNotice('请前往服务网站找回密码；当前安装包尚未配置找回密码页面地址。')}
          >
            忘记密码
          </button>
        )}
      </form>
    </section>
  );
}
