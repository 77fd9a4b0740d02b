// The inputs of the modes that set a new site password: the button that sends a code to
// the e-mail, the code, the password and its confirmation.
import type { AccessAttempt, CodeFor } from '../accessAttempt';
import { trimWhite } from '../checks';
import { SitePasswordField } from './SitePasswordField';

export interface NewPassword {
  verifyCode: string;
  password: string;
  confirmation: string;
}

export const NO_NEW_PASSWORD: NewPassword = { verifyCode: '', password: '', confirmation: '' };

// The length of the code the e-mail carries.
const VERIFY_CODE_LENGTH = 6;

export interface NewPasswordFieldsProps {
  attempt: AccessAttempt;
  // Whom the code is sent for; a card code must be typed before it can be sent.
  codeFor: CodeFor;
  value: NewPassword;
  onChange: (changes: Partial<NewPassword>) => void;
}

export function NewPasswordFields({ attempt, codeFor, value, onChange }: NewPasswordFieldsProps) {
  const { busy, sending, secondsLeft } = attempt;
  const canSend = 'accountId' in codeFor || trimWhite(codeFor.cardCode) !== '';
  const sendLabel = sending ? '正在发送' : secondsLeft > 0 ? `${secondsLeft} 秒后重发` : '发送验证码';
  return (
    <>
      <button type="button" disabled={busy || secondsLeft > 0 || !canSend} onClick={() => attempt.sendCode(codeFor)}>
        {sendLabel}
      </button>
      <label>
        邮箱验证码
        <input
          type="text"
          inputMode="numeric"
          autocomplete="one-time-code"
          maxLength={VERIFY_CODE_LENGTH}
          required
          value={value.verifyCode}
          onInput={(event) => onChange({ verifyCode: event.currentTarget.value })}
        />
      </label>
      <SitePasswordField isNew value={value.password} onInput={(password) => onChange({ password })} />
      <label>
        确认密码
        <input
          type="password"
          autocomplete="new-password"
          required
          value={value.confirmation}
          onInput={(event) => onChange({ confirmation: event.currentTarget.value })}
        />
      </label>
    </>
  );
}
