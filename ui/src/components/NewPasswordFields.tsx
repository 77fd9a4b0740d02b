// The inputs of the modes that set a new site password: the button that sends a code to
// the e-mail, the code, the password and its confirmation.
import { useState } from 'preact/hooks';
import { check, type AccessAttempt, type CodeFor } from '../accessAttempt';
import { isSixDigitCode, isValidNewPassword, trimWhite } from '../checks';
import { SitePasswordField } from './SitePasswordField';

export interface NewPassword {
  verifyCode: string;
  password: string;
  confirmation: string;
}

const NO_NEW_PASSWORD: NewPassword = { verifyCode: '', password: '', confirmation: '' };

export interface NewPasswordInputs {
  value: NewPassword;
  change: (changes: Partial<NewPassword>) => void;
  clear: () => void;
  // The inputs once they pass the checks; throws the failure to show.
  checked: () => NewPassword;
}

// The state of these inputs, kept by the mode that shows them and sends them.
export function useNewPassword(): NewPasswordInputs {
  const [value, setValue] = useState(NO_NEW_PASSWORD);
  return {
    value,
    change: (changes) => setValue((now) => ({ ...now, ...changes })),
    clear: () => setValue(NO_NEW_PASSWORD),
    checked: () => {
      if (!isValidNewPassword(value.password)) throw check('新密码至少 8 个字符，最多 72 个 UTF-8 字节。');
      if (value.confirmation !== value.password) throw check('两次输入的密码不一致。');
      if (!isSixDigitCode(value.verifyCode)) throw check('请输入 6 位数字验证码。');
      return value;
    },
  };
}

// The length of the code the e-mail carries.
const VERIFY_CODE_LENGTH = 6;

export interface NewPasswordFieldsProps {
  attempt: AccessAttempt;
  // Whom the code is sent for; a card code must be typed before it can be sent.
  codeFor: CodeFor;
  inputs: NewPasswordInputs;
}

export function NewPasswordFields({ attempt, codeFor, inputs }: NewPasswordFieldsProps) {
  const { busy, sending, secondsLeft } = attempt;
  const { value, change } = inputs;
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
          onInput={(event) => change({ verifyCode: event.currentTarget.value })}
        />
      </label>
      <SitePasswordField isNew value={value.password} onInput={(password) => change({ password })} />
      <label>
        确认密码
        <input
          type="password"
          autocomplete="new-password"
          required
          value={value.confirmation}
          onInput={(event) => change({ confirmation: event.currentTarget.value })}
        />
      </label>
    </>
  );
}
