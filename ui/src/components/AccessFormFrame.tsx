// The frame every mode of the access form fills: its inputs, disabled while a send or
// submit runs, then the failure or notice, the submit button, "取消" and, where an
// existing account signs in, "忘记密码".
import type { ComponentChildren } from 'preact';
import type { AccessAttempt, SubmitSteps } from '../accessAttempt';

const FORGOT_NOTICE = '请前往服务网站找回密码；当前安装包尚未配置找回密码页面地址。';

export interface AccessFormFrameProps {
  attempt: AccessAttempt;
  submitText: string;
  // Signs an existing account in: a wait the relay set holds the submit back, and
  // "忘记密码" is offered.
  signsIn: boolean;
  steps: SubmitSteps;
  onCancel?: () => void;
  children: ComponentChildren;
}

export function AccessFormFrame({ attempt, submitText, signsIn, steps, onCancel, children }: AccessFormFrameProps) {
  const { busy, error, notice } = attempt;
  return (
    <form onSubmit={(event) => attempt.submit(event, steps)}>
      <fieldset disabled={busy}>{children}</fieldset>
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
      <button type="submit" class="primary" disabled={busy || (signsIn && attempt.secondsLeft > 0)}>
        {attempt.submitting ? '正在处理…' : submitText}
      </button>
      {onCancel && (
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            steps.clearInputs();
            onCancel();
          }}
        >
          取消
        </button>
      )}
      {signsIn && (
        <button type="button" disabled={busy} onClick={() => attempt.setNotice(FORGOT_NOTICE)}>
          忘记密码
        </button>
      )}
    </form>
  );
}
